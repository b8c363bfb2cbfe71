#pragma once

// The charts page's style sheet (page_style.css), as the build joins it into one line.
extern const char kPageStyle[];
