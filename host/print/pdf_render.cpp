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
#include <memory>

#include "report_layout.h"

// fontconfig keeps its configuration and pattern caches, which pango's font
// map holds on to, until the process ends; the leak checker of sanitizer
// builds is told they are not leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zhost::print {

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

std::string Fill(const char* pattern, const std::string& a) {
  std::string s = pattern;
  std::size_t p = s.find("%s");
  if (p != std::string::npos) s.replace(p, 2, a);
  return s;
}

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
    pango_layout_set_font_description(l.get(), font == Font::Body      ? body_.get()
                                               : font == Font::Caption ? caption_.get()
                                               : font == Font::Head    ? head_.get()
                                                                       : title_.get());
    if (width > 0) {
      pango_layout_set_width(l.get(), static_cast<int>(width * PANGO_SCALE));
      pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(l.get(), align);
    pango_layout_set_text(l.get(), text.c_str(), static_cast<int>(text.size()));
    return l;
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
  cairo_t* cr_;
  FontPtr body_, caption_, head_, title_;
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

    auto rowHeight = [&](const std::vector<std::string>& cells, Painter::Font font) {
      double h = 0;
      for (std::size_t c = 0; c < ncol; ++c) {
        const std::string& text = c < cells.size() ? cells[c] : std::string();
        LayoutPtr l = painter.Make(text.empty() ? " " : text, font, std::max(1.0, widths[c] - 2 * pad),
                                   PANGO_ALIGN_LEFT);
        h = std::max(h, Painter::Height(l.get()));
      }
      return h + 2 * pad;
    };
    auto drawRow = [&](const std::vector<std::string>& cells, double y, double h, Painter::Font font, bool shade) {
      double x = x0;
      for (std::size_t c = 0; c < ncol; ++c) {
        if (shade) {
          cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
          cairo_rectangle(cr, x, y, widths[c], h);
          cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 0.5);
        cairo_rectangle(cr, x, y, widths[c], h);
        cairo_stroke(cr);
        const std::string& text = c < cells.size() ? cells[c] : std::string();
        if (!text.empty()) {
          bool numeric = c < table.Numeric.size() && table.Numeric[c];
          PangoAlignment a = font == Painter::Font::Caption ? PANGO_ALIGN_CENTER
                                                            : ToPango(tpl.Columns[c].Alignment, numeric);
          LayoutPtr l = painter.Make(text, font, std::max(1.0, widths[c] - 2 * pad), a);
          cairo_save(cr);
          cairo_rectangle(cr, x, y, widths[c], h);
          cairo_clip(cr);
          painter.Draw(l.get(), x + pad, y + pad);
          cairo_restore(cr);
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
    std::vector<double> heights;
    heights.reserve(table.RowCount);
    std::vector<std::string> row;
    for (std::size_t r = 0; r < table.RowCount; ++r) {
      table.Row(r, row);
      heights.push_back(rowHeight(row, Painter::Font::Body));
    }
    std::vector<std::string> totals;
    double totalH = 0;
    if (tpl.HasTotal) {
      totals = table.Totals;
      totals.resize(ncol);
      if (ncol > 0 && totals[0].empty()) totals[0] = tpl.TotalCaption;
      totalH = rowHeight(totals, Painter::Font::Caption);
    }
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

    // Page breaks.
    std::vector<Page> plan;
    std::size_t r = 0;
    bool firstPage = true;
    while (true) {
      Page p;
      p.First = r;
      double y = top + (firstPage ? titleH + headH : 0) + captionH;
      bool placed = false;
      while (r < table.RowCount && (y + heights[r] <= tableBottom || !placed)) {
        y += heights[r++];
        placed = true;
      }
      p.Last = r;
      if (r == table.RowCount) {
        if (tpl.HasTotal && y + totalH <= tableBottom) {
          p.Total = true;
          y += totalH;
        }
        if ((p.Total || !tpl.HasTotal) && y + footH <= tableBottom) p.Foot = true;
      }
      plan.push_back(p);
      firstPage = false;
      if (r == table.RowCount) break;
    }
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
        drawRow(row, y, heights[k], Painter::Font::Body, false);
        y += heights[k];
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
