// The recipient's gateway address as the send-fax form builds it.
#include <gtest/gtest.h>
#include <string>

#include "fax/recipientaddress.h"

namespace {

struct Row {
  const char* name;
  const char* company;
  const char* number;
  const char* expected;  // nullptr: refused
};

TEST(RecipientAddress, BuiltFromNameCompanyAndNumber) {
  const QString prefix = QStringLiteral("remote-printer.");
  const QString postfix = QStringLiteral(".iddd.tpc.int");
  const Row rows[] = {
      {"Ann Bo", "Cy Do", "(1) 2-3", "remote-printer.Ann_Bo/Cy_Do@123.iddd.tpc.int"},
      {"Ann Bo", "", "(1) 2-3", "remote-printer.Ann_Bo@123.iddd.tpc.int"},
      // No name, no company: no dot may end the local part.
      {"", "", "42", "remote-printer@42.iddd.tpc.int"},
      {"", "Acme", "42", "remote-printer./Acme@42.iddd.tpc.int"},
      // The number is a domain label: letters and digits stay, the rest goes,
      // and a number with nothing left is blank.
      {"Ann", "", "()", nullptr},
      {"Ann", "", "+", nullptr},
      {"Ann", "", "\t", nullptr},
      {"Ann", "", "\xc3\xa9", nullptr},
      {"Ann", "", "+49 30 1234", "remote-printer.Ann@49301234.iddd.tpc.int"},
      {"Ann", "", "+49\t30", "remote-printer.Ann@4930.iddd.tpc.int"},
      {"Ann", "", "555-CALL.now/1", "remote-printer.Ann@555CALLnow1.iddd.tpc.int"},
      {"Ann", "", "", nullptr},
      // Blanks become underscores before the cut to 30 characters.
      {"Aaaa Bbbb Cccc Dddd Eeee Ffff Gggg Hhhh", "", "1",
       "remote-printer.Aaaa_Bbbb_Cccc_Dddd_Eeee_Ffff_@1.iddd.tpc.int"},
      // Nothing that could end the local part, quote it or split the address.
      {"O'Neil, \"Bob\" <b@x>", "Smith, Jones & Co.", "1",
       "remote-printer.O'Neil___Bob___b_x_/Smith__Jones_&_Co@1.iddd.tpc.int"},
      {"Ann\r\nBcc: x", "a\tb", "1\r\n2", "remote-printer.Ann__Bcc__x/a_b@12.iddd.tpc.int"},
      // Latin letters lose their accents, whether typed as one character or
      // as a letter and a combining mark; only what has no Latin letter is "_".
      {"J\xc3\xbcrgen M\xc3\xbcller", "", "1", "remote-printer.Jurgen_Muller@1.iddd.tpc.int"},
      {"Zoe\xcc\x88 \xc3\x98rsted", "Stra\xc3\x9f" "e \xc3\x86" "bler \xc5\x81\xc3\xb3" "d\xc5\xba", "1",
       "remote-printer.Zoe_Orsted/Strasse_AEbler_Lodz@1.iddd.tpc.int"},
      {"\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7 \xef\xac\x81", "\xcc\x81x", "1",
       "remote-printer.______fi/_x@1.iddd.tpc.int"},
      {"\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f"
       "\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f", "", "1",
       "remote-printer.ssssssssssssssssssssssssssssss@1.iddd.tpc.int"},
      {"\xf0\x9f\x98\x80 Emoji", "", "1", "remote-printer.__Emoji@1.iddd.tpc.int"},
      {"Ann", "", "12,34@x", "remote-printer.Ann@1234x.iddd.tpc.int"},
      {"Ann", "", "1#2_3*4", "remote-printer.Ann@1234.iddd.tpc.int"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fax::RecipientAddress a = fax::MakeRecipientAddress(
        QString::fromUtf8(r.name), QString::fromUtf8(r.company), QString::fromUtf8(r.number), prefix,
        postfix);
    if (!r.expected) {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.error.toStdString(), "Fax Number cannot be blank !");
      continue;
    }
    EXPECT_TRUE(a.ok) << r.name;
    EXPECT_EQ(a.address.toStdString(), r.expected);
  }
}

TEST(RecipientAddress, PrefixLosesItsTrailingDotsOnlyWhenNothingFollows) {
  const QString postfix = QStringLiteral(".fax.example");
  EXPECT_EQ(fax::MakeRecipientAddress({}, {}, QStringLiteral("1"), QStringLiteral("fax.."), postfix).address,
            QStringLiteral("fax@1.fax.example"));
  EXPECT_EQ(fax::MakeRecipientAddress(QStringLiteral("Bo"), {}, QStringLiteral("1"), QStringLiteral("fax."), postfix)
                .address,
            QStringLiteral("fax.Bo@1.fax.example"));
}

// The local part is a dot-atom whatever the prefix, name and company hold:
// no dot at its start or end, none right after another; dots elsewhere stay.
TEST(RecipientAddress, LocalPartIsADotAtom) {
  const struct {
    const char* prefix;
    const char* name;
    const char* company;
    const char* expected;
  } rows[] = {
      {"remote-printer.", "", "Acme Inc.", "remote-printer./Acme_Inc@1.gw"},
      {"remote-printer.", "J. R. Doe Jr.", "", "remote-printer.J._R._Doe_Jr@1.gw"},
      {"remote-printer.", "Ann.", "Acme Inc.", "remote-printer.Ann./Acme_Inc@1.gw"},
      {"remote-printer.", ".Ann", "", "remote-printer.Ann@1.gw"},
      {"remote-printer.", "A..B", "x...y", "remote-printer.A.B/x.y@1.gw"},
      {"remote-printer.", "...", "", "remote-printer@1.gw"},
      {"remote-printer.", "...", "..", "remote-printer./@1.gw"},
      {"", ".Ann.", "", "Ann@1.gw"},
      {".fax..", "Bo", "", "fax.Bo@1.gw"},
      {"fax.", "", "", "fax@1.gw"},
      // Valid already: left as it is.
      {"remote-printer.", "a.b", "c.d", "remote-printer.a.b/c.d@1.gw"},
      {"fax", "", "Co", "fax/Co@1.gw"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.prefix) + "|" + r.name + "|" + r.company);
    const fax::RecipientAddress a =
        fax::MakeRecipientAddress(QString::fromUtf8(r.name), QString::fromUtf8(r.company), QStringLiteral("1"),
                                  QString::fromUtf8(r.prefix), QStringLiteral(".gw"));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.address.toStdString(), r.expected);
  }
}

// What the form's number field takes (digits and "( )-./") and a leading
// "+"; the first other character is named.
TEST(RecipientAddress, RefusedNumberCharacter) {
  const struct {
    const char* number;
    const char* refused;
  } rows[] = {
      {"", ""},          {"(030) 123-45/6.7", ""}, {"+49 30 1", ""},   {"  +1", ""},
      {"1+2", "+"},      {"++1", "+"},             {"12a", "a"},       {"1\t2", "\t"},
      {"1,2", ","},      {"\xef\xbc\x91", "\xef\xbc\x91"},  // a full-width digit
      {"1\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(fax::RefusedNumberCharacter(QString::fromUtf8(r.number)), QString::fromUtf8(r.refused)) << r.number;
}

}  // namespace
