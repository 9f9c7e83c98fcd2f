// Whether the text module still reads string files, for tests that step
// until what they asked for has come.
#pragma once

// Whether a decode waits for a string file that is there and not yet read
// (being read, or not yet opened): the next updates bring its text. A file
// that is missing does not count; its decodes wait for a download.
bool TextIsReadingFiles();
