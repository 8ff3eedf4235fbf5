#pragma once
#include <QCollator>
#include <QHash>
#include <QStringList>

// Upper-cases by the plain ASCII rule: only a to z change.
QString AsciiUpper(const QString& text);

// A process's name as the list shows it and the normal list matches it:
// upper case, bounded (kMaxNameBytes) and escaped (TextEscapes.h), before
// anything else sees it, so the list, the report, the normal-process test
// and a reopened capture all get the text one record shows.
QString ListedName(const QString& given);

// Removes every character up to 32 (blanks and control characters) from
// both ends.
QString TrimControls(const QString& text);

// A list of process names kept sorted by the user's locale with case ignored.
// One comparison serves sorting, lookup and duplicates, so a name that sorts
// equal to one present is never added twice and is always found.
// Cuts a text into lines by the reading rule of the text form.
QStringList SplitTextLines(const QString& text);

// The default normal processes, in the order they are added: fourteen fixed
// names and the upper-cased file name of `executablePath`.
QStringList DefaultProcessNames(const QString& executablePath);
// The same for the running program (/proc/self/exe).
QStringList DefaultProcessNames();

class TNormalProcessList;
// Empties `list` and adds the default names by its add rule.
void RestoreDefaultProcessList(TNormalProcessList& list);

class TNormalProcessList {
public:
  explicit TNormalProcessList(const QLocale& locale = QLocale::system());

  // Adds `name` unless an equal one is present; returns the index of the name
  // in the list either way (the entry first written keeps its letter case).
  qsizetype Add(const QString& name);
  // Index of the name equal to `name`, or -1.
  qsizetype IndexOf(const QString& name) const;
  bool Contains(const QString& name) const { return IndexOf(name) >= 0; }
  void RemoveAt(qsizetype index)
  {
    FNames.removeAt(index);
    FAnswers.clear();
  }
  void Clear()
  {
    FNames.clear();
    FAnswers.clear();
  }

  qsizetype Count() const { return FNames.size(); }
  const QString& At(qsizetype index) const { return FNames.at(index); }
  const QStringList& Names() const { return FNames; }

  // The text form: every name in list order, each followed by CR LF.
  QString Text() const;
  // Replaces the content by the lines of `text`: a line ends at CR, LF or
  // CR LF, a NUL ends the text, a line end at the very end adds nothing and
  // an empty line between two line ends adds an empty name.
  void SetText(const QString& text);

  // Negative, zero or positive as `a` sorts before, equal to or after `b`.
  int Compare(const QString& a, const QString& b) const;

private:
  // First index whose name does not sort before `name`.
  qsizetype LowerBound(const QString& name) const;

  QCollator FCollator;
  QStringList FNames;
  // Answers of IndexOf since the list last changed: every event asks for
  // its name, and a collated search costs more than a hash of the few
  // names that run again and again.
  mutable QHash<QString, qsizetype> FAnswers;
};
