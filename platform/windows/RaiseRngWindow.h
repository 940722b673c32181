#pragma once
// Brings the CryptoCom entropy window to the front while a PSE is generated (Windows build).

#include <stop_token>

// Polls every 100 ms for the window and raises it once found. Ends then, when stop is requested
// (the generation is over), or after ten minutes without the window.
void raiseRngWindow(std::stop_token stop);
