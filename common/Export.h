#pragma once
// Marks a function that a library exports for the run-time loader. Every
// other symbol stays hidden (the build sets -fvisibility=hidden).
#define ORVEX_EXPORT extern "C" __attribute__((visibility("default")))
