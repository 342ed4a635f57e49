#include "platform/module_loader.h"

#include <dlfcn.h>

namespace adec::platform {

bool Module::Load(const char* fileName) {
    Unload();
    if (fileName == nullptr) return false;
    handle_ = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void Module::Unload() {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = nullptr;
}

void* Module::Symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return ::dlsym(handle_, name);
}

}  // namespace adec::platform
