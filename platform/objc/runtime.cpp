/*
 * Keeps a process-wide registry of selectors and classes, and finds a method by walking from a
 * class up through its superclasses. Selectors are interned by name, so the method search compares
 * pointers, not text. A class is allocated under a name, then registered, and only then can it be
 * found by that name; methods may be added before or after. One mutex guards both tables, the
 * method lists and the subclass counts, while an implementation is read from its method without
 * it.
 */
#include "objc/runtime.h"
#include "objc/NSObjCRuntime.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

struct objc_selector {
    std::string name;
};

struct objc_method {
    SEL name;
    std::string types;
    // Swapped by class_replaceMethod while others may be reading it.
    std::atomic<IMP> imp;
};

struct objc_class {
    std::string name;
    Class superclass = nullptr;
    bool registered = false;
    // Direct subclasses still allocated, registered or not; disposal is refused until this is
    // zero, since each of them points here through `superclass`.
    std::size_t subclassCount = 0;
    // The class's own methods; each is heap-held so that a Method stays put as the list grows.
    std::vector<std::unique_ptr<objc_method>> methods;
};

namespace {

// The process-wide tables. They are never destroyed, so that modules unloaded late at exit can
// still call in.
struct Runtime {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<objc_selector>> selectors;
    // Every class from objc_allocateClassPair, registered or not, by name.
    std::unordered_map<std::string, Class> classes;
};

Runtime& runtime() {
    static Runtime* instance = new Runtime;
    return *instance;
}

SEL registerSelector(std::string_view name) {
    Runtime& rt = runtime();
    std::lock_guard guard(rt.lock);
    // One look-up both finds and inserts: a new name yields an empty slot, filled below under the
    // same lock, so two threads asking for one name get the same pointer.
    auto& slot = rt.selectors[std::string(name)];
    if (!slot) {
        slot = std::make_unique<objc_selector>(objc_selector{std::string(name)});
    }
    return slot.get();
}

Class lookUpRegisteredClass(std::string_view name) {
    Runtime& rt = runtime();
    std::lock_guard guard(rt.lock);
    const auto found = rt.classes.find(std::string(name));
    // An allocated class already holds its name in the table, so presence alone is not enough.
    if (found == rt.classes.end() || !found->second->registered) {
        return nullptr;
    }
    return found->second;
}

// The class's own method for `name`; the caller holds the lock.
objc_method* ownMethod(Class cls, SEL name) {
    const auto found = std::find_if(cls->methods.begin(), cls->methods.end(),
                                    [name](const auto& method) { return method->name == name; });
    return found == cls->methods.end() ? nullptr : found->get();
}

void addOwnMethod(Class cls, SEL name, IMP imp, const char* types) {
    auto method = std::make_unique<objc_method>();
    method->name = name;
    // A null encoding is stored as empty text, because a std::string cannot be built from a null
    // pointer.
    method->types = types != nullptr ? types : "";
    method->imp.store(imp);
    cls->methods.push_back(std::move(method));
}

}  // namespace

Class NSClassFromString(std::string_view aClassName) {
    return lookUpRegisteredClass(aClassName);
}

SEL NSSelectorFromString(std::string_view aSelectorName) {
    return aSelectorName.empty() ? nullptr : registerSelector(aSelectorName);
}

extern "C" {

Class objc_allocateClassPair(Class superclass, const char* name, std::size_t) {
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    Runtime& rt = runtime();
    std::lock_guard guard(rt.lock);
    // Claims the name at once, so a second allocation under it gets nullptr even before the first
    // class is registered.
    auto [slot, inserted] = rt.classes.try_emplace(name, nullptr);
    if (!inserted) {
        return nullptr;
    }
    slot->second = new objc_class{name, superclass, false, 0, {}};
    if (superclass != nullptr) {
        ++superclass->subclassCount;
    }
    return slot->second;
}

void objc_registerClassPair(Class cls) {
    if (cls == nullptr) {
        return;
    }
    std::lock_guard guard(runtime().lock);
    cls->registered = true;
}

void objc_disposeClassPair(Class cls) {
    if (cls == nullptr) {
        return;
    }
    Runtime& rt = runtime();
    std::unique_lock guard(rt.lock);
    if (cls->subclassCount != 0) {
        guard.unlock();
        std::fprintf(stderr, "objc[%d]: objc_disposeClassPair: class '%s' still has subclasses\n",
                     static_cast<int>(getpid()), cls->name.c_str());
        return;
    }
    // Must come before the delete, as the key is read from the class itself. The name can then be
    // allocated again.
    rt.classes.erase(cls->name);
    if (cls->superclass != nullptr) {
        --cls->superclass->subclassCount;
    }
    delete cls;
}

Method class_getInstanceMethod(Class cls, SEL name) {
    if (cls == nullptr || name == nullptr) {
        return nullptr;
    }
    std::lock_guard guard(runtime().lock);
    // The nearest class wins: with B derived from A and both defining a method, a search from B
    // returns B's.
    for (Class current = cls; current != nullptr; current = current->superclass) {
        if (objc_method* method = ownMethod(current, name)) {
            return method;
        }
    }
    return nullptr;
}

BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types) {
    if (cls == nullptr || name == nullptr) {
        return NO;
    }
    std::lock_guard guard(runtime().lock);
    // Looks only at the class itself, so adding a method that a superclass has succeeds and
    // overrides it.
    if (ownMethod(cls, name) != nullptr) {
        return NO;
    }
    addOwnMethod(cls, name, imp, types);
    return YES;
}

IMP class_replaceMethod(Class cls, SEL name, IMP imp, const char* types) {
    if (cls == nullptr || name == nullptr) {
        return nullptr;
    }
    std::lock_guard guard(runtime().lock);
    if (objc_method* method = ownMethod(cls, name)) {
        // Swaps in place, so a Method obtained earlier sees the new implementation. `types` is
        // ignored here and the old encoding stays.
        return method->imp.exchange(imp);
    }
    addOwnMethod(cls, name, imp, types);
    return nullptr;
}

IMP method_getImplementation(Method m) {
    return m == nullptr ? nullptr : m->imp.load();
}

const char* method_getTypeEncoding(Method m) {
    return m == nullptr ? nullptr : m->types.c_str();
}

id class_createInstance(Class cls, std::size_t extraBytes) {
    if (cls == nullptr) {
        return nullptr;
    }
    // Zeroed memory, so the extra bytes after the class pointer start as zero: with 8-byte
    // pointers, 24 extra bytes make a 32-byte block.
    void* memory = std::calloc(1, sizeof(objc_object) + extraBytes);
    if (memory == nullptr) {
        return nullptr;
    }
    id object = new (memory) objc_object{cls};
    return object;
}

id object_dispose(id obj) {
    // Pairs with the calloc in class_createInstance; a null object is harmless.
    std::free(obj);
    return nullptr;
}

}  // extern "C"
