#include "UniformTypeIdentifiers/UTType.h"
