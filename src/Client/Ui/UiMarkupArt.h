// The interface's hand-over to the engine's text controls at start-up: the
// marked-up text's list bullet and the message dialog's icons, from their
// fixed archive files.
#pragma once

// Needs the frame system on a graphics device and the default archive; a
// missing device or file leaves that art unset, with a log line.
void UiMarkupArtStart();
// Clears the bullet art; the dialog lets its icons go at the art release event.
void UiMarkupArtStop();
