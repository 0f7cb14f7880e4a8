// The recipient's gateway address as the send-fax form builds it.
#include <gtest/gtest.h>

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
      {"", "", "42", "remote-printer.@42.iddd.tpc.int"},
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
       "remote-printer.O'Neil___Bob___b_x_/Smith__Jones_&_Co.@1.iddd.tpc.int"},
      {"Ann\r\nBcc: x", "a\tb", "1\r\n2", "remote-printer.Ann__Bcc__x/a_b@12.iddd.tpc.int"},
      {"J\xc3\xbcrgen M\xc3\xbcller", "", "1", "remote-printer.J_rgen_M_ller@1.iddd.tpc.int"},
      {"\xf0\x9f\x98\x80 Emoji", "", "1", "remote-printer.__Emoji@1.iddd.tpc.int"},
      {"Ann", "", "12,34@x", "remote-printer.Ann@1234x.iddd.tpc.int"},
      {"Ann", "", "1#2_3*4", "remote-printer.Ann@1234.iddd.tpc.int"},
  };
  for (const Row& r : rows) {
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

}  // namespace
