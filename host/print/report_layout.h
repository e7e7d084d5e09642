// The three files a print names, read into layout structures, and the PDF
// rendering of a table of texts laid out by them. The file formats are
// described in host/print/README.md.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zhost::print {

// Report definition (".rav"): fonts, margins and the page-number line.
struct ReportDefinition {
  std::string Font = "WenQuanYi Micro Hei";
  double FontSize = 9;    // table cells, points
  double TitleSize = 16;  // the title
  double HeadSize = 10;   // head and foot lines
  double MarginTop = 12, MarginBottom = 12, MarginLeft = 12, MarginRight = 12;  // millimetres
  double Padding = 1.2;   // inside a cell, millimetres
  std::string PageNumber = "第{page}页 共{pages}页";
};

enum class Align { Auto, Left, Center, Right };

struct Column {
  std::string Field;    // data-set field (matched ignoring ASCII case)
  std::string Caption;  // text of the caption row
  double Width = 20;    // millimetres (scaled down together when the table is wider than the paper)
  std::string Format;   // number format, e.g. "#,##0.00", "0", "0.00%"; empty = as the field gives it
  Align Alignment = Align::Auto;  // Auto: numbers right, texts left
  bool Sum = false;     // summed in the total row
};

// A line of the head or foot: three texts placed left, centred and right.
struct TextLine {
  std::string Left, Center, Right;
};

// Report template (".xml"): title, head lines, columns, total row, foot lines.
struct ReportTemplate {
  std::string Title;
  std::vector<TextLine> Head, Foot;
  std::vector<Column> Columns;
  bool HasTotal = false;
  std::string TotalCaption = "合计";
};

// Printer settings: paper and orientation.
struct PrinterSettings {
  double PaperWidth = 210, PaperHeight = 297;  // millimetres, portrait
  bool Landscape = false;
};

// Each loader answers false with a text for the user when the file is
// missing or malformed.
bool LoadDefinition(const std::string& path, ReportDefinition& def, std::string& error);
bool LoadTemplate(const std::string& path, ReportTemplate& tpl, std::string& error);
bool LoadPrinterSettings(const std::string& path, PrinterSettings& settings, std::string& error);

// "{name}" replaced by the parameter of that name (ASCII case ignored);
// an unknown name gives an empty text.
std::string Substitute(const std::string& text, const std::map<std::string, std::string>& params);

// A number in a pattern: digits after the point = the 0 / # after '.',
// thousands grouping when ',' stands before it, '%' multiplies by 100, other
// characters before and after stay as written ("¥#,##0.00", "0.00元").
// Rounding is decimal, halves away from zero (1.005 -> "1.01").
std::string FormatNumber(double value, const std::string& pattern);

// What one print lays out, every cell as text. The rows are handed out one at
// a time (from the data set), so that a long list is not copied whole.
struct ReportTable {
  std::size_t RowCount = 0;
  // Puts the cells of row r (one per template column) into cells.
  std::function<void(std::size_t r, std::vector<std::string>& cells)> Row;
  std::vector<bool> Numeric;  // per column: right-aligned under Auto
  // The total row's cells, per column (when the template has a total row).
  // The sums are taken as the rows are first handed out in order, so asked
  // for after one walk of Row it reads no row again.
  std::function<std::vector<std::string>()> Totals;
};

// Renders the report into a new PDF at path. pages receives the page count.
bool RenderPdf(const ReportDefinition& def, const ReportTemplate& tpl, const PrinterSettings& printer,
               const std::map<std::string, std::string>& params, const ReportTable& table, const std::string& path,
               int& pages, std::string& error);

}  // namespace zhost::print
