// The fax number field: which typed characters it takes, how it refuses the
// others, paste, and counting up and down.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "fax/ui/numberedit.h"

namespace {

using fax::CNumberEdit;

// A field that counts its beeps instead of sounding them.
class QuietNumberEdit : public CNumberEdit {
 public:
  using CNumberEdit::CNumberEdit;
  // Counts each call of Beep, so tests can compare it with the number of characters they expect to
  // be refused.
  int beeps = 0;

 protected:
  // Replaces the sound, so each refused key only adds one to beeps.
  void Beep() override { ++beeps; }
};

// A parent that hears of refused input and may silence the beep.
class Parent : public QWidget, public fax::EditNotifyTarget {
 public:
  // Records every notification and returns answer; a Parent answering -1 makes the field skip its
  // beep, while the default 0 lets it beep.
  int OnEditNotify(int id, int code, QWidget* sender) override {
    notes.push_back({id, code, sender});
    return answer;
  }
  struct Note {
    int id, code;
    QWidget* sender;
  };
  std::vector<Note> notes;
  int answer = 0;
};

struct Field {
  // parent is declared before edit, so it is already built when its address is taken here; as the
  // Qt parent it deletes the field, which is why edit is a plain pointer.
  Field() : edit(new QuietNumberEdit(1000, &parent)) {}
  Parent parent;
  QuietNumberEdit* edit;
};

TEST(NumberEdit, TypedCharacters) {
  struct Row {
    const char* typed;
    const char* text;  // what the field then holds
    int refused;
  };
  // Each row gives the keys typed, what the field holds afterwards and how many were refused; for
  // example "+49" keeps "49" with one refusal, for the "+".
  const Row rows[] = {
      {"0123456789", "0123456789", 0},
      {"( )-./", "( )-./", 0},
      {"(1) 2-3.4/5", "(1) 2-3.4/5", 0},
      {"12a3", "123", 1},
      {"+49", "49", 1},
      {"x,;#*", "", 5},
  };
  for (const Row& r : rows) {
    Field f;
    QTest::keyClicks(f.edit, QString::fromLatin1(r.typed));
    EXPECT_EQ(f.edit->text(), QString::fromLatin1(r.text)) << r.typed;
    EXPECT_EQ(f.edit->beeps, r.refused) << r.typed;
    // Each refused character gives exactly one note, carrying the id 1000 given at construction,
    // the code 0x8000 and the field itself as sender.
    ASSERT_EQ(f.parent.notes.size(), size_t(r.refused)) << r.typed;
    for (const auto& n : f.parent.notes) {
      EXPECT_EQ(n.id, 1000);
      EXPECT_EQ(n.code, 0x8000);
      EXPECT_EQ(n.sender, f.edit);
    }
  }
  // Letters of other alphabets and other digits are refused as well.
  Field f;
  // Only the ASCII digit is kept; the accented letter, the Arabic-Indic digit and the superscript
  // two are refused, hence three beeps.
  for (QChar c : QString::fromUtf8("1é٣²")) {
    // Typed through a keyboard layout that has them: a key event with text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(f.edit, &press);
  }
  EXPECT_EQ(f.edit->text(), QStringLiteral("1"));
  EXPECT_EQ(f.edit->beeps, 3);
}

TEST(NumberEdit, ClassesAndTheMask) {
  // The control characters 0x08 (backspace) and 0x16 (what Ctrl+V types) get class 255, apart from
  // class 8 for digits and "/" and class 4 for "+" and letters.
  EXPECT_EQ(CNumberEdit::ClassOf(QChar(0x08)), 255u);
  EXPECT_EQ(CNumberEdit::ClassOf(QChar(0x16)), 255u);
  EXPECT_EQ(CNumberEdit::ClassOf(QLatin1Char('7')), 8u);
  EXPECT_EQ(CNumberEdit::ClassOf(QLatin1Char('/')), 8u);
  EXPECT_EQ(CNumberEdit::ClassOf(QLatin1Char('+')), 4u);
  EXPECT_EQ(CNumberEdit::ClassOf(QLatin1Char('A')), 4u);
  Field f;
  // By default only class 8 is accepted; adding 4 to the mask lets "+" and letters through, so "+1
  // ext" stays with no beep.
  EXPECT_EQ(f.edit->AcceptedClasses(), 8u);
  f.edit->SetAcceptedClasses(8 | 4);
  QTest::keyClicks(f.edit, QStringLiteral("+1 ext"));
  EXPECT_EQ(f.edit->text(), QStringLiteral("+1 ext"));
  EXPECT_EQ(f.edit->beeps, 0);
}

TEST(NumberEdit, AParentAnsweringMinusOneSilencesTheBeep) {
  Field f;
  f.parent.answer = -1;
  QTest::keyClicks(f.edit, QStringLiteral("1a"));
  EXPECT_EQ(f.parent.notes.size(), 1u);
  EXPECT_EQ(f.edit->beeps, 0);
  // Without a listening parent the field beeps.
  QuietNumberEdit alone(1000);
  QTest::keyClicks(&alone, QStringLiteral("a"));
  EXPECT_EQ(alone.beeps, 1);
}

TEST(NumberEdit, EditingKeysAndPastePass) {
  Field f;
  QTest::keyClicks(f.edit, QStringLiteral("123"));
  // Editing keys are not refused characters; after Left the cursor sits before "2", and Delete
  // turns "12" into "1".
  QTest::keyClick(f.edit, Qt::Key_Backspace);
  EXPECT_EQ(f.edit->text(), QStringLiteral("12"));
  QTest::keyClick(f.edit, Qt::Key_Left);
  QTest::keyClick(f.edit, Qt::Key_Delete);
  EXPECT_EQ(f.edit->text(), QStringLiteral("1"));
  // Pasted text is not filtered.
  QApplication::clipboard()->setText(QStringLiteral("+49 Ext"));
  QTest::keyClick(f.edit, Qt::Key_End);
  // Ctrl+V inserts the clipboard text unchecked, although "+" and the letters would each be
  // refused if typed.
  QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.edit->text(), QStringLiteral("1+49 Ext"));
  EXPECT_EQ(f.edit->beeps, 0);
}

TEST(NumberEdit, LineUpAndDown) {
  struct Row {
    const char* text;
    int request;
    const char* after;
    int refused;
  };
  // Line up and down add or subtract one within 0..32767; a value at a bound, a negative value,
  // other characters or empty text stay unchanged with one beep; kPageUp changes nothing and does
  // not beep.
  const Row rows[] = {
      {"41", CNumberEdit::kLineUp, "42", 0},
      {"41", CNumberEdit::kLineDown, "40", 0},
      {"32766", CNumberEdit::kLineUp, "32767", 0},
      {"32767", CNumberEdit::kLineUp, "32767", 1},
      {"0", CNumberEdit::kLineDown, "0", 1},
      {"1", CNumberEdit::kLineDown, "0", 0},
      {"-5", CNumberEdit::kLineUp, "-5", 1},
      {"(12)", CNumberEdit::kLineUp, "(12)", 1},
      {"", CNumberEdit::kLineUp, "", 1},
      {"41", CNumberEdit::kPageUp, "41", 0},
  };
  for (const Row& r : rows) {
    Field f;
    f.edit->setText(QString::fromLatin1(r.text));
    // With the cursor at 0 and nothing selected, the check below shows that every line step, even
    // a refused one, selects the whole text, and that other requests leave no selection.
    f.edit->setCursorPosition(0);
    f.edit->OnVScroll(r.request);
    EXPECT_EQ(f.edit->text(), QString::fromLatin1(r.after)) << r.text << " " << r.request;
    EXPECT_EQ(f.edit->beeps, r.refused) << r.text << " " << r.request;
    if (r.request == CNumberEdit::kLineUp || r.request == CNumberEdit::kLineDown)
      EXPECT_EQ(f.edit->selectedText(), f.edit->text()) << r.text;
    else
      EXPECT_FALSE(f.edit->hasSelectedText());
  }
}

}  // namespace
