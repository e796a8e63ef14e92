#pragma once

namespace video {

// Makes a name usable as a file name in place: the characters \ / : * ? " < > | ; , control
// bytes and DEL become '-', and a leading '.' or '-' becomes '_' (no hidden file, no name that
// reads as an option).
void sanitizeFileName(char* text);

}  // namespace video
