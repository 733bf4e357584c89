#include "share/ShareItems.h"
