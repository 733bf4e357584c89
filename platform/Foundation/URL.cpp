#include "Foundation/URL.h"
