#include "platform/module_loader.h"

#include <dlfcn.h>

#include <string>

namespace adec::platform {
namespace {

// The folder of the object (libadec.so, or a program linking this code) that holds this
// function, with a trailing slash; empty when it cannot be told.
std::string OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

}  // namespace

bool Module::Load(const char* fileName) {
    Unload();
    if (fileName == nullptr) return false;
    // Beside us first, as RUNPATH $ORIGIN says; looked up here too because a dlopen
    // interposed by a sanitizer runtime no longer searches the caller's RUNPATH.
    if (std::string(fileName).find('/') == std::string::npos) {
        const std::string folder = OwnFolder();
        if (!folder.empty()) handle_ = ::dlopen((folder + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle_ == nullptr) handle_ = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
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
