#include "AppKit/NSView.h"
