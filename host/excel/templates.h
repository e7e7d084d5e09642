// The host's spreadsheet templates, made from text descriptions in the source
// tree (host/data/templates/*.txt), and the report files of the print service
// (host/data/reports). The build runs zdgxhl_mktemplates, which writes the
// templates and copies the report files into the build's host data folder;
// a host may also make them at start-up into its own template folder.
//
// Description format: UTF-8 text, one directive per line; blank lines and
// lines starting with "#" are skipped; fields are separated by blanks, the
// last field (a text) runs to the end of the line.
//   file   <name>                       file name written (required, first)
//   sheet  <name>                       starts a sheet (at least one)
//   width  <col>[-<col>] <characters>   column width
//   height <row> <points>               row height
//   title  <row> <col>-<col> <text>     merged over the columns, bold, 16 pt, centred
//   text   <row> <col> <text>           a plain text cell
//   header <row> <text>|<text>|...      captions from column 0: bold, bordered,
//                                       centred; "\n" in a caption breaks the line
// and the layout of the rows a program writes below (workbook.h, SheetLayout):
//   data   <row> <col>-<col> <key col>  data rows from row, bordered over the
//                                       columns, as long as the key column is set
//   format <cols> <number format>       e.g. "format 6-11,13 #,##0.00"
//   sum    <cols>                       columns summed in the totals row
//   total  <col> <caption>              a totals row below the data rows
//   print  [landscape] [fit-width] [repeat <row>[-<row>]]
// The layout travels inside the template as custom document properties
// (zdgxhl.layout.<sheet>.<line>), so that a workbook opened from a template
// keeps it and applies it when saved.
// Rows and columns count from 0. A malformed line fails the build of that
// template with its line number.
#pragma once

#include <string>
#include <vector>

#include "workbook.h"

namespace zhost::excel {

// Folders of this build (each ending with "/"): the descriptions and report
// files in the source tree, and where the build wrote the templates and
// copied the report files.
std::string TemplateDescriptionDir();
std::string ReportSourceDir();
std::string BuiltTemplateDir();
std::string BuiltReportDir();

inline constexpr const char* kLayoutPropertyPrefix = "zdgxhl.layout.";

// One layout directive (a line as above) added to layout; false with the reason.
bool IsLayoutDirective(const std::string& directive);
bool ApplyLayoutLine(const std::string& line, SheetLayout& layout, std::string& error);
// The custom property that keeps line number `line` of a sheet's layout.
std::string LayoutPropertyName(std::size_t sheet, std::size_t line);
// The layouts an xlsx file keeps, added to the sheets of book (already read
// from that file); false when it keeps none.
bool ReadLayouts(const std::string& path, Workbook& book);

// Parses one description; name receives the file name it gives.
bool ParseTemplate(const std::string& descriptionFile, Workbook& book, std::string& name, std::string& error);
// Writes the template a description describes into targetDir.
bool BuildTemplate(const std::string& descriptionFile, const std::string& targetDir, std::string& error,
                   std::string* written = nullptr);
// Every *.txt of descDir into targetDir (created when missing). With
// onlyStale, a template newer than its description is left alone.
bool BuildTemplates(const std::string& descDir, const std::string& targetDir, std::string& error,
                    bool onlyStale = false, std::vector<std::string>* written = nullptr);
// Copies the report files of sourceDir into targetDir (created when missing);
// with onlyMissing, files already there are kept.
bool CopyReportFiles(const std::string& sourceDir, const std::string& targetDir, std::string& error,
                     bool onlyMissing = false);

// For host start-up: the templates into templateDir (missing or stale ones)
// and the report files into reportDir (missing ones), from this build's
// source tree.
bool InstallHostFiles(const std::string& templateDir, const std::string& reportDir, std::string& error);

// The generator's command line: zdgxhl_mktemplates <descDir> <templateDir>
// [<reportSourceDir> <reportDir>]. Returns the process exit code.
int MakeTemplatesMain(int argc, char** argv);

}  // namespace zhost::excel
