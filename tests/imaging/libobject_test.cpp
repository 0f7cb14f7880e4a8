// Error routing from the imaging library to wrappers, the name tables and
// the "Image Error Handler" dialog.
#include <gtest/gtest.h>

#include "imaging/ui/errordialog.h"
#include "imaging/libobject.h"
#include "lli/llicore.h"
#include "support/recordingerrordialog.h"
#include "support/testenv.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

class ErrorRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the application is created, so every error the application can raise
    // already lands in the recorder; the shared message-box log is cleared because earlier tests
    // may have filled it.
    imaging::SetErrorDialogService(&dialogs);
    testenv::Boxes().Clear();
    app = CreateImagingApplication(&programApp);
    ASSERT_NE(app, 0u);
  }
  void TearDown() override {
    // The application is destroyed while the recorder is still installed, so anything reported
    // during teardown is still captured.
    LloDestroyObject(app);
    imaging::SetErrorDialogService(nullptr);
  }
  // A real library failure on `image` (or on the application when 0).
  void FailOn(LlHandle image) {
    // Flipping with direction 77 fails with a bad-argument error whose parameter is 77; with no
    // image, loading a missing file fails on the application itself with a read error.
    if (image)
      LliProcess(image, 0, 0, -1, -1, lli::kProcessFlip, 77);  // no such direction
    else
      LliCreateImage(app, lli::kSourceFile, 0, 0, 0, -1, -1, LlText("/nonexistent/x.bmp"));
  }
  // Each dialog the library would have opened is recorded here with its details, in order.
  testenv::RecordingErrorDialogService dialogs;
  int programApp = 0;
  LlHandle app = 0;
};

TEST_F(ErrorRouting, RegisteredImageOpensTheDialogWithAllDetails) {
  LlHandle image = LliCreateImage(app, lli::kSourceBlank, 24, 0, 0, 10, 10, 0);
  ASSERT_NE(image, 0u);
  CLibObject wrapper;
  wrapper.SetName("ImageInWindow");
  // Registering ties the image handle to this wrapper and its handler, so failures on the image
  // are reported under the wrapper's name with the full details.
  wrapper.Register(image, &CLibObject::ShowErrorDialog);
  FailOn(image);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  const auto& d = dialogs.shown[0];
  EXPECT_EQ(d.wrapperName, "ImageInWindow");
  EXPECT_EQ(d.application, "Telvora Imaging Application");
  EXPECT_EQ(d.objectClass, "Image");
  EXPECT_EQ(d.code, lli::kErrBadArgument);
  EXPECT_EQ(d.parameter, 77);
  EXPECT_FALSE(d.action.isEmpty());
  EXPECT_FALSE(d.message.isEmpty());
  // When a wrapper handles the error, no plain message box is shown as well.
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  EXPECT_NE(wrapper.GetErrorObject(), 0u);
  LloDestroyObject(image);
}

TEST_F(ErrorRouting, ScanFailureWithoutWrapperSaysWhatTheScannerInterfaceFound) {
  // SANE with no backend configured finds no device: error 5002.
  qputenv("SANE_CONFIG_DIR", (testenv::Root() + "/no-sane").toUtf8());
  // The scan creates no image, so a zero handle comes back and no dialog opens.
  EXPECT_EQ(LliCreateImage(app, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1), 0u);
  EXPECT_TRUE(dialogs.shown.empty());
  // This code gets a plain message box with the application title, an OK button and the hand icon
  // instead.
  ASSERT_EQ(testenv::Boxes().shown.size(), 1u);
  EXPECT_EQ(testenv::Boxes().shown[0].text, "No scanner was found.");
  EXPECT_EQ(testenv::Boxes().shown[0].caption, platform::ApplicationTitle());
  EXPECT_EQ(testenv::Boxes().shown[0].flags, platform::MB_OK | platform::MB_ICONHAND);
  qunsetenv("SANE_CONFIG_DIR");
}

TEST_F(ErrorRouting, OtherErrorsWithoutWrapperOpenTheDialog) {
  FailOn(0);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // With nothing registered for the failing object, the dialog still opens, under the placeholder
  // wrapper name.
  EXPECT_EQ(dialogs.shown[0].wrapperName, "No object found");
  EXPECT_EQ(dialogs.shown[0].code, lli::kErrReadFailed);
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

TEST_F(ErrorRouting, ScanErrorOnARegisteredObjectOpensTheFullDialog) {
  LlHandle image = LliCreateImage(app, lli::kSourceBlank, 8, 0, 0, 4, 4, 0);
  CLibObject wrapper;
  wrapper.SetName("ImageInWindow");
  wrapper.Register(image, &CLibObject::ShowErrorDialog);
  // The library's own scan failures name the application; a 5002 that names
  // a registered image goes to that image's handler like any other code.
  lli::core::Raise(image, {lli::kErrScanFailed, "aborted", "Scan", 0, 0});
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].code, lli::kErrScanFailed);
  EXPECT_EQ(dialogs.shown[0].wrapperName, "ImageInWindow");
  // Unlike the unregistered scan failure, the registered handler wins and no message box appears.
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  LloDestroyObject(image);
}

TEST_F(ErrorRouting, AWrapperThatIsGoneIsNotFollowed) {
  LlHandle image = LliCreateImage(app, lli::kSourceBlank, 8, 0, 0, 4, 4, 0);
  {
    CLibObject wrapper;
    wrapper.SetName("short-lived");
    wrapper.Register(image, &CLibObject::ShowErrorDialog);
  }
  // The wrapper's destructor has run, so the failure must be reported as unowned rather than
  // through the destroyed object.
  FailOn(image);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].wrapperName, "No object found");
  LloDestroyObject(image);
}

TEST(LibObjectNames, ClassAndLibraryTables) {
  struct Row {
    std::uint32_t id;
    const char* cls;
    const char* lib;
  };
  // Zero has its own wording for both names, and a known library with an unknown class shows that
  // the two lookups do not depend on each other.
  for (const Row& r : {Row{0x01010005, "Image", "LLI"}, Row{0x02010001, "Graph", "LLB"},
                       Row{0x04000000, "Unknown", "Unknown"},
                       Row{0, "No Class Property", "No Library Property"},
                       Row{0x00030002, "Application", "LLO"}, Row{0x00020005, "Error", "LLO"},
                       Row{0x03030001, "MIDI", "LLM"}, Row{0x01000101, "Image Application", "LLI"},
                       Row{0x01020000, "Unknown", "LLI"}, Row{0x03FFFFFF, "Unknown", "LLM"}}) {
    EXPECT_EQ(CLibObject::ClassNameOf(r.id), r.cls) << std::hex << r.id;
    EXPECT_EQ(CLibObject::LibraryNameOf(r.id), r.lib) << std::hex << r.id;
  }
}

TEST(ErrorHandlerDialog, ShowsTheTenFieldsReadOnly) {
  imaging::ErrorDetails d;
  d.wrapperName = "ImageInWindow";
  d.application = "Telvora Imaging Application";
  d.action = "Save picture";
  d.objectClass = "Image";
  d.propertyName = "Bits Per Pixel";
  d.propertyId = 0x01010005;
  // Both names come from the property id through the tables tested above, so the library field
  // reads LLI and the class field Image.
  d.libraryName = CLibObject::LibraryNameOf(d.propertyId);
  d.className = CLibObject::ClassNameOf(d.propertyId);
  d.parameter = -24;
  d.message = "Cannot write";
  CErrorHandlerDialog dialog(d);
  EXPECT_EQ(dialog.windowTitle(), "Image Error Handler");
  struct Expect {
    int id;
    const char* text;
  };
  // Field 1024 shows the property id in decimal: 0x01010005 is 16777216 + 65536 + 5 = 16842757.
  for (const Expect& e : {Expect{1021, "ImageInWindow"}, Expect{1018, "Telvora Imaging Application"},
                          Expect{1020, "Save picture"}, Expect{1022, "Image"},
                          Expect{1023, "Bits Per Pixel"}, Expect{1024, "16842757"},
                          Expect{1019, "LLI"}, Expect{1025, "Image"}, Expect{1026, "-24"},
                          Expect{1027, "Cannot write"}}) {
    QLineEdit* f = dialog.Field(e.id);
    ASSERT_NE(f, nullptr) << e.id;
    EXPECT_EQ(f->text(), e.text) << e.id;
    EXPECT_TRUE(f->isReadOnly());
  }
  // Top to bottom in the order given, all inside the dialog.
  int lastY = -1;
  // The fields run down the dialog in this order, which is not the numeric order of their ids.
  for (int id : {1021, 1018, 1020, 1022, 1023, 1024, 1019, 1025, 1026, 1027}) {
    EXPECT_GT(dialog.Field(id)->y(), lastY);
    lastY = dialog.Field(id)->y();
    EXPECT_LE(dialog.Field(id)->geometry().bottom(), dialog.height());
  }
  auto* ok = dialog.findChild<QPushButton*>("id1");
  ASSERT_NE(ok, nullptr);
  EXPECT_GT(ok->y(), lastY);
  // Centred horizontally within three pixels of the dialog's middle.
  EXPECT_NEAR(ok->geometry().center().x(), dialog.width() / 2, 3);
  dialog.show();
  ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ErrorHandlerDialog, ALongMessageIsShownWhole) {
  imaging::ErrorDetails d;
  d.message = "Cannot write \"/home/ann/Pictures/page-0001.png\": No such file or directory";
  CErrorHandlerDialog dialog(d);
  QLineEdit* message = dialog.Field(1027);
  ASSERT_NE(message, nullptr);
  // The message field widens to the full advance of the text in its own font, stays inside the
  // dialog, and repeats the text as a tooltip.
  EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(d.message));
  EXPECT_LE(message->geometry().right(), dialog.width());
  EXPECT_EQ(message->toolTip(), d.message);
  auto* ok = dialog.findChild<QPushButton*>("id1");
  EXPECT_NEAR(ok->geometry().center().x(), dialog.width() / 2, 3);
  // A short one keeps the dialog at its own size.
  imaging::ErrorDetails shortOne;
  shortOne.message = "Cannot write";
  CErrorHandlerDialog small(shortOne);
  // With a short message the dialog stays narrower and the message field keeps the same width as
  // the wrapper-name field.
  EXPECT_LT(small.width(), dialog.width());
  EXPECT_EQ(small.Field(1027)->width(), small.Field(1021)->width());
}

}  // namespace
