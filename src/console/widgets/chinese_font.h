// The console's font: whatever the system's locale, Chinese text is drawn in the Simplified
// Chinese forms of the CJK fonts (under a non-Chinese locale the font lookup picks the Japanese
// forms of the same characters). GUI thread, after the application object exists.
#pragma once

// Puts Simplified Chinese fonts right after the application font's own family, so that
// characters that family lacks are taken from them.
void preferSimplifiedChineseForms();
