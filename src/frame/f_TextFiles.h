// Whole files as bytes: a report or document written or read in one piece,
// and the file-name helpers the managers need.
#pragma once

#include <string_view>

#include "f_Types.h"

namespace zplat {
class XmlDocument;
}

namespace zdgxhl {

// Writes the bytes as they are (no BOM, no added line end); throws EFailure.
void SaveTextToFile(const AnsiString& text, const WideString& fileName);
// The whole file as it is; throws EFailure when it cannot be opened.
void LoadTextFromFile(const WideString& fileName, AnsiString& text);
bool FileExists(const WideString& fileName);
// Loads an XML file into the document as XmlDocument::LoadFile does, the file
// read in one piece; when it cannot be read so, LoadFile itself tries it (and
// gives the document its failure text).
bool LoadXmlFile(zplat::XmlDocument& document, const WideString& fileName);
// The part of a file name after its last "\\" or "/".
WideString ExtractFileName(std::u16string_view fileName);

}  // namespace zdgxhl
