#pragma once
#include <string>

// What Library needs of the operating system's run-time loader. Internal to
// the platform library.
namespace platform::os {

// The library's handle, or null with the loader's reason in `error`.
void* open_library(const std::string& path, std::string& error);
void* find_symbol(void* handle, const char* name, std::string& error);
void close_library(void* handle);

// Folders (no trailing slash) of the running executable and of the
// platform library itself; empty when unknown.
std::string executable_folder();
std::string platform_library_folder();

}  // namespace platform::os
