#pragma once

// The root of the platform's reference objects. Objects whose class is asked at run time (the input
// items of an extension context) derive from it and are held by std::shared_ptr.
class NSObject {
  public:
    virtual ~NSObject() = default;
};
