#pragma once
// Run-time loading of a shared module and lookup of its entry points.

namespace adec::platform {

class Module {
public:
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module() { Unload(); }

    // Loads by file name through the standard search order (and the library's RUNPATH).
    bool Load(const char* fileName);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    // Address of an entry point, or nullptr.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace adec::platform
