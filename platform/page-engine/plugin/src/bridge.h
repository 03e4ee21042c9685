#pragma once
// The "this" scheme: page resources answered by the window's host callback, and the calls of
// page scripts into the global script objects (this://app/__call/<object>/<method>).
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "page-engine/engine-api.h"

namespace page_engine {

void RegisterPageScheme(WebKitWebContext* context);

// Answers a request of the "this" scheme with the text.
void FinishWithText(WebKitURISchemeRequest* request, const std::string& text, const char* mime);

// The data for the request being answered in `window`'s host callback.
int DataReady(HWINDOW window, const std::u16string& uri, const std::uint8_t* data, std::uint32_t size);

// The script every document of an engine window runs first: the global objects, page
// function calls from native code, console and error forwarding.
const char* PageBootstrapScript();

}  // namespace page_engine
