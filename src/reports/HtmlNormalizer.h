#pragma once
// Adapts the text of a report page for Qt's rich-text engine (QTextDocument),
// which lays out and prints our pages. The pages are written for browsers;
// the engine differs from a browser where our pages depend on it:
//
// - it applies a linked style sheet only when the <link> says
//   type="text/css", and reads the file as UTF-8, while ours are UTF-16:
//   every linked style sheet is read here (any encoding a text file of the
//   program may have) and handed over as a <style> element in its place; a
//   style sheet that cannot be read is left out;
// - it drops lengths in `pt` for borders, padding, margins, text-indent and
//   line-height: those become `px` (at 96 pixels per inch; a border of any
//   width stays at least one pixel wide; a line height is the fixed height
//   of every line, as in a browser);
// - it draws a border of width 0 as a thick line when a style is given
//   ("0pt solid black", as our style sheets write "no border"): such a border
//   gets the style none;
// - a table cell with a style attribute loses the borders its class gives it,
//   and ignores a width given in that attribute: such a cell gets the
//   borders of its classes written into its style, and its width as a width
//   attribute;
// - it breaks a time such as "1:00.000" after the colon when its column is
//   narrow: a table cell whose text is a time or a number (digits with the
//   signs and separators they are written with) gets white-space: nowrap
//   (the engine ignores the nowrap attribute), and so the borders of its
//   classes as above;
// - <strike> is not drawn (it becomes <s>), nor is <input>: a radio button
//   becomes ◉ or ○, a check box ☑ or ☐, as checked or not.
//
// Style rules whose only selectors are classes no element of the page uses
// are left out of the handed-over style sheet: a style sheet of thousands of
// classes costs the engine time on every element of the page.
//
// Everything else of the page stays as written. Cut-off text (a page that
// ends inside a tag or a comment) is kept as it is.

#include <QString>

#include <functional>

namespace HtmlNormalizer {

// Reads the style sheet a page links to, with the address as the page
// writes it. False when there is none to read.
using TStyleSheetReader = std::function<bool(const QString &href, QString &css)>;

// A reader of style sheets relative to a folder: a relative address is
// taken from the folder, an absolute path or a file: address as it stands;
// web addresses are not read. Files of more than a few megabytes are not
// read either.
TStyleSheetReader FolderStyleSheetReader(const QString &folder);

// The page adapted as above; `readStyleSheet` may be empty (linked style
// sheets are then only removed).
QString NormalizePage(const QString &html, const TStyleSheetReader &readStyleSheet);

// A style sheet with its `pt` lengths converted as above; every rule kept.
QString NormalizeStyleSheet(const QString &css);

} // namespace HtmlNormalizer
