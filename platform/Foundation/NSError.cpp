/*
 * Turns an errno value into a readable error; ENOENT gives "<what>: No such file or directory".
 */
#include "Foundation/NSError.h"

#include <cstring>

NSError NSError::posix(int code, const std::string& what) {
    return {"NSPOSIXErrorDomain", code, what + ": " + std::strerror(code)};
}
