#include "Foundation/NSJSONSerialization.h"
