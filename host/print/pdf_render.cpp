// Rendering a report into a PDF with cairo and pango.
//
// Page 1 carries the title and the head lines; every page carries the
// caption row at the top of its part of the table and the page-number line
// at the bottom; the total row and the foot lines follow the last row (on a
// page of their own when they do not fit). Cell texts wrap inside their
// column; a row is as high as its tallest cell.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "core/host_core.h"
#include "report_layout.h"

// fontconfig keeps its configuration and pattern caches, which pango's font
// map holds on to, until the process ends; the leak checker of sanitizer
// builds is told they are not leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zhost::print {

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

struct LayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;
struct FontDeleter {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};
using FontPtr = std::unique_ptr<PangoFontDescription, FontDeleter>;

class Painter {
 public:
  Painter(cairo_t* cr, const ReportDefinition& def) : cr_(cr) {
    body_.reset(pango_font_description_from_string(def.Font.c_str()));
    pango_font_description_set_family(body_.get(), def.Font.c_str());
    pango_font_description_set_absolute_size(body_.get(), def.FontSize * PANGO_SCALE);
    caption_.reset(pango_font_description_copy(body_.get()));
    pango_font_description_set_weight(caption_.get(), PANGO_WEIGHT_BOLD);
    head_.reset(pango_font_description_copy(body_.get()));
    pango_font_description_set_absolute_size(head_.get(), def.HeadSize * PANGO_SCALE);
    title_.reset(pango_font_description_copy(body_.get()));
    pango_font_description_set_absolute_size(title_.get(), def.TitleSize * PANGO_SCALE);
    pango_font_description_set_weight(title_.get(), PANGO_WEIGHT_BOLD);
  }
  enum class Font { Body, Caption, Head, Title };

  // A layout of text wrapped at width points (0 = no wrapping).
  LayoutPtr Make(const std::string& text, Font font, double width, PangoAlignment align) {
    LayoutPtr l(pango_cairo_create_layout(cr_));
    pango_layout_set_font_description(l.get(), Description(font));
    if (width > 0) {
      pango_layout_set_width(l.get(), static_cast<int>(width * PANGO_SCALE));
      pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(l.get(), align);
    pango_layout_set_text(l.get(), text.c_str(), static_cast<int>(text.size()));
    return l;
  }
  // The same, in the one layout this painter keeps for the font: a table
  // has a layout per cell, and making each anew costs more than its text.
  // Valid until the next Reuse of the font.
  PangoLayout* Reuse(const std::string& text, Font font, double width, PangoAlignment align) {
    LayoutPtr& l = kept_[static_cast<int>(font)];
    if (!l) {
      l.reset(pango_cairo_create_layout(cr_));
      pango_layout_set_font_description(l.get(), Description(font));
      pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_width(l.get(), width > 0 ? static_cast<int>(width * PANGO_SCALE) : -1);
    pango_layout_set_alignment(l.get(), align);
    pango_layout_set_text(l.get(), text.c_str(), static_cast<int>(text.size()));
    return l.get();
  }
  static double Width(PangoLayout* l) {
    int w = 0, h = 0;
    pango_layout_get_size(l, &w, &h);
    return static_cast<double>(w) / PANGO_SCALE;
  }
  static double Height(PangoLayout* l) {
    int w = 0, h = 0;
    pango_layout_get_size(l, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
  }
  void Draw(PangoLayout* l, double x, double y) {
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, l);
  }
  cairo_t* Cr() { return cr_; }

 private:
  PangoFontDescription* Description(Font font) const {
    return font == Font::Body      ? body_.get()
           : font == Font::Caption ? caption_.get()
           : font == Font::Head    ? head_.get()
                                   : title_.get();
  }

  cairo_t* cr_;
  FontPtr body_, caption_, head_, title_;
  LayoutPtr kept_[4];
};

// The height of a cell's text wrapped in a column, for the page plan, which
// needs every row's height before the first page is drawn. A text of one
// line (no line break, its characters' widths adding up well inside the
// column) is one line high; only a longer text is laid out to count its
// lines. The widths of characters are measured once each; a character of
// another height (from a fallback font) always takes the full layout.
class HeightMeter {
 public:
  HeightMeter(Painter& painter, Painter::Font font) : painter_(painter), font_(font) {
    lineHeight_ = Painter::Height(painter_.Reuse(" ", font_, 0, PANGO_ALIGN_LEFT));
  }

  double Height(const std::string& text, double width) {
    if (text.empty()) return lineHeight_;
    double sum = 0;
    bool oneLine = true;
    for (std::size_t i = 0; i < text.size() && oneLine;) {
      char32_t cp = 0;
      std::size_t n = Decode(text, i, cp);
      if (n == 0) {
        oneLine = false;
        break;
      }
      double w = Advance(text.substr(i, n), cp);
      if (w < 0) oneLine = false;
      sum += w;
      i += n;
      // A tenth to spare: kerning and shaping move a line's width a little.
      if (sum > 0.9 * width) oneLine = false;
    }
    if (oneLine) return lineHeight_;
    return Painter::Height(painter_.Reuse(text, font_, width, PANGO_ALIGN_LEFT));
  }

 private:
  // One UTF-8 character at i: its length (0 when malformed) and code point.
  static std::size_t Decode(const std::string& s, std::size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (c & 0x3F);
    }
    return n;
  }

  // The width of one character alone; -1 for one that may break the line
  // (controls, line and paragraph separators) or stands higher than a line.
  double Advance(const std::string& bytes, char32_t cp) {
    auto it = advances_.find(cp);
    if (it != advances_.end()) return it->second;
    double w = -1;
    if (cp >= 0x20 && cp != 0x7F && cp != 0x85 && cp != 0x2028 && cp != 0x2029 && cp < 0xD800) {
      PangoLayout* l = painter_.Reuse(bytes, font_, 0, PANGO_ALIGN_LEFT);
      if (Painter::Height(l) == lineHeight_) w = Painter::Width(l);
    }
    advances_.emplace(cp, w);
    return w;
  }

  Painter& painter_;
  Painter::Font font_;
  double lineHeight_ = 0;
  std::unordered_map<char32_t, double> advances_;
};

PangoAlignment ToPango(Align a, bool numeric) {
  switch (a) {
    case Align::Left:
      return PANGO_ALIGN_LEFT;
    case Align::Center:
      return PANGO_ALIGN_CENTER;
    case Align::Right:
      return PANGO_ALIGN_RIGHT;
    default:
      return numeric ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  }
}

// Laid-out texts of the table's columns kept for reuse: in a long list the
// same texts come back in a column again and again (flags, authorities,
// rates, zero amounts), and a layout drawn again costs no shaping. A few
// hundred per column; a column that fills its share starts afresh.
class ShapedTexts {
 public:
  PangoLayout* Get(Painter::Font font, std::size_t col, const std::string& text,
                   const std::function<LayoutPtr()>& make) {
    auto& column = columns_[{static_cast<int>(font), col}];
    auto it = column.find(text);
    if (it != column.end()) return it->second.get();
    if (column.size() >= 256) column.clear();
    return column.emplace(text, make()).first->second.get();
  }

 private:
  std::map<std::pair<int, std::size_t>, std::unordered_map<std::string, LayoutPtr>> columns_;
};

struct Page {
  std::size_t First = 0, Last = 0;  // rows [First, Last)
  bool Captions = true;             // this page shows the caption row
  bool Total = false, Foot = false;
};

}  // namespace

bool RenderPdf(const ReportDefinition& def, const ReportTemplate& tpl, const PrinterSettings& printer,
               const std::map<std::string, std::string>& params, const ReportTable& table, const std::string& path,
               int& pages, std::string& error) {
  pages = 0;
  double pageW = (printer.Landscape ? printer.PaperHeight : printer.PaperWidth) * kPtPerMm;
  double pageH = (printer.Landscape ? printer.PaperWidth : printer.PaperHeight) * kPtPerMm;
  double left = def.MarginLeft * kPtPerMm, right = pageW - def.MarginRight * kPtPerMm;
  double top = def.MarginTop * kPtPerMm, bottom = pageH - def.MarginBottom * kPtPerMm;
  double pad = def.Padding * kPtPerMm;
  if (right - left < 20 || bottom - top < 40) {
    error = "页边距过大，纸张上没有打印的位置。";
    return false;
  }

  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), pageW, pageH);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    error = Fill("无法写入打印文件[%s]。", path);
    return false;
  }
  std::string title = Substitute(tpl.Title, params);
  if (!title.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_t* cr = cairo_create(surface);
  bool ok = true;
  {
    Painter painter(cr, def);

    // Column widths, scaled down together when the table is wider than the paper.
    std::size_t ncol = tpl.Columns.size();
    std::vector<double> widths(ncol);
    double total = 0;
    for (std::size_t c = 0; c < ncol; ++c) total += widths[c] = tpl.Columns[c].Width * kPtPerMm;
    double scale = total > right - left ? (right - left) / total : 1.0;
    for (double& w : widths) w *= scale;
    total *= scale;
    double x0 = left + (right - left - total) / 2;

    HeightMeter bodyMeter(painter, Painter::Font::Body), captionMeter(painter, Painter::Font::Caption);
    ShapedTexts shaped;
    auto rowHeight = [&](const std::vector<std::string>& cells, Painter::Font font) {
      HeightMeter& meter = font == Painter::Font::Body ? bodyMeter : captionMeter;
      double h = 0;
      for (std::size_t c = 0; c < ncol; ++c) {
        const std::string& text = c < cells.size() ? cells[c] : std::string();
        h = std::max(h, meter.Height(text, std::max(1.0, widths[c] - 2 * pad)));
      }
      return h + 2 * pad;
    };
    // A row: its shade, the cells' frames as one path, then the texts (a
    // text is clipped to its cell only when it does not fit in it).
    auto drawRow = [&](const std::vector<std::string>& cells, double y, double h, Painter::Font font, bool shade) {
      if (shade) {
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        cairo_rectangle(cr, x0, y, total, h);
        cairo_fill(cr);
      }
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 0.5);
      double x = x0;
      for (std::size_t c = 0; c < ncol; ++c) {
        cairo_rectangle(cr, x, y, widths[c], h);
        x += widths[c];
      }
      cairo_stroke(cr);
      x = x0;
      for (std::size_t c = 0; c < ncol; ++c) {
        const std::string& text = c < cells.size() ? cells[c] : std::string();
        if (!text.empty()) {
          bool numeric = c < table.Numeric.size() && table.Numeric[c];
          PangoAlignment a = font == Painter::Font::Caption ? PANGO_ALIGN_CENTER
                                                            : ToPango(tpl.Columns[c].Alignment, numeric);
          const double inner = std::max(1.0, widths[c] - 2 * pad);
          PangoLayout* l = shaped.Get(font, c, text, [&] { return painter.Make(text, font, inner, a); });
          const bool fits = Painter::Width(l) <= inner + 0.01 && Painter::Height(l) <= h - 2 * pad + 0.01;
          if (!fits) {
            cairo_save(cr);
            cairo_rectangle(cr, x, y, widths[c], h);
            cairo_clip(cr);
          }
          painter.Draw(l, x + pad, y + pad);
          if (!fits) cairo_restore(cr);
        }
        x += widths[c];
      }
    };
    auto lineHeight = [&](const TextLine&) {
      LayoutPtr l = painter.Make("字", Painter::Font::Head, 0, PANGO_ALIGN_LEFT);
      return Painter::Height(l.get()) + 2;
    };
    auto drawLine = [&](const TextLine& line, double y) {
      double width = right - left;
      const std::pair<const std::string*, PangoAlignment> parts[] = {
          {&line.Left, PANGO_ALIGN_LEFT}, {&line.Center, PANGO_ALIGN_CENTER}, {&line.Right, PANGO_ALIGN_RIGHT}};
      for (const auto& [text, align] : parts) {
        std::string t = Substitute(*text, params);
        if (t.empty()) continue;
        LayoutPtr l = painter.Make(t, Painter::Font::Head, width, align);
        cairo_set_source_rgb(cr, 0, 0, 0);
        painter.Draw(l.get(), left, y);
      }
    };

    std::vector<std::string> captions;
    for (const Column& c : tpl.Columns) captions.push_back(c.Caption);
    double captionH = rowHeight(captions, Painter::Font::Caption);
    double titleH = 0;
    LayoutPtr titleLayout;
    if (!title.empty()) {
      titleLayout = painter.Make(title, Painter::Font::Title, right - left, PANGO_ALIGN_CENTER);
      titleH = Painter::Height(titleLayout.get()) + 4 * kPtPerMm;
    }
    double headH = 0;
    for (const TextLine& l : tpl.Head) headH += lineHeight(l);
    if (!tpl.Head.empty()) headH += 1.5 * kPtPerMm;
    double footH = 0;
    for (const TextLine& l : tpl.Foot) footH += lineHeight(l);
    if (!tpl.Foot.empty()) footH += 1.5 * kPtPerMm;
    LayoutPtr probe = painter.Make("1", Painter::Font::Body, 0, PANGO_ALIGN_LEFT);
    double numberH = Painter::Height(probe.get()) + 2 * kPtPerMm;
    double tableBottom = bottom - numberH;

    // Page breaks, from one walk of the rows in order (the rows' heights
    // are measured again when they are drawn, so none is kept); the total
    // row's sums are known after it.
    std::vector<Page> plan;
    std::vector<std::string> row;
    Page page;
    double planY = top + titleH + headH + captionH;
    bool placed = false;
    for (std::size_t r = 0; r < table.RowCount; ++r) {
      table.Row(r, row);
      const double h = rowHeight(row, Painter::Font::Body);
      if (placed && planY + h > tableBottom) {
        page.Last = r;
        plan.push_back(page);
        page = Page{};
        page.First = r;
        planY = top + captionH;
      }
      planY += h;
      placed = true;
    }
    page.Last = table.RowCount;
    std::vector<std::string> totals;
    double totalH = 0;
    if (tpl.HasTotal) {
      if (table.Totals) totals = table.Totals();
      totals.resize(ncol);
      if (ncol > 0 && totals[0].empty()) totals[0] = tpl.TotalCaption;
      totalH = rowHeight(totals, Painter::Font::Caption);
      if (planY + totalH <= tableBottom) {
        page.Total = true;
        planY += totalH;
      }
    }
    if ((page.Total || !tpl.HasTotal) && planY + footH <= tableBottom) page.Foot = true;
    plan.push_back(page);
    // What did not fit after the last row goes on one more page.
    if (tpl.HasTotal && !plan.back().Total) {
      Page p;
      p.First = p.Last = table.RowCount;
      p.Total = true;
      p.Foot = true;
      plan.push_back(p);
    } else if (!plan.back().Foot && !tpl.Foot.empty()) {
      Page p;
      p.First = p.Last = table.RowCount;
      p.Captions = false;
      p.Foot = true;
      plan.push_back(p);
    } else {
      plan.back().Foot = true;
    }

    int count = static_cast<int>(plan.size());
    for (int pi = 0; pi < count; ++pi) {
      const Page& p = plan[static_cast<std::size_t>(pi)];
      double y = top;
      cairo_set_source_rgb(cr, 0, 0, 0);
      if (pi == 0) {
        if (titleLayout) painter.Draw(titleLayout.get(), left, y);
        y += titleH;
        for (const TextLine& l : tpl.Head) {
          drawLine(l, y);
          y += lineHeight(l);
        }
        if (!tpl.Head.empty()) y += 1.5 * kPtPerMm;
      }
      if (p.Captions) {
        drawRow(captions, y, captionH, Painter::Font::Caption, true);
        y += captionH;
      }
      for (std::size_t k = p.First; k < p.Last; ++k) {
        table.Row(k, row);
        const double h = rowHeight(row, Painter::Font::Body);
        drawRow(row, y, h, Painter::Font::Body, false);
        y += h;
      }
      if (p.Total) {
        drawRow(totals, y, totalH, Painter::Font::Caption, false);
        y += totalH;
      }
      if (p.Foot && !tpl.Foot.empty()) {
        y += 1.5 * kPtPerMm;
        for (const TextLine& l : tpl.Foot) {
          drawLine(l, y);
          y += lineHeight(l);
        }
      }
      std::map<std::string, std::string> pageParams = params;
      pageParams["page"] = std::to_string(pi + 1);
      pageParams["pages"] = std::to_string(count);
      std::string number = Substitute(def.PageNumber, pageParams);
      if (!number.empty()) {
        LayoutPtr l = painter.Make(number, Painter::Font::Body, right - left, PANGO_ALIGN_CENTER);
        cairo_set_source_rgb(cr, 0, 0, 0);
        painter.Draw(l.get(), left, bottom - Painter::Height(l.get()));
      }
      cairo_show_page(cr);
    }
    pages = count;
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    error = Fill("写入打印文件[%s]失败。", path);
    ok = false;
  }
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace zhost::print
