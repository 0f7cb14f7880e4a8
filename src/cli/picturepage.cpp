// The module behind telvora-send's pictures: the imaging library's session,
// the picture and its fax page.
#include "cli/picturepage.h"

#include <QFileInfo>
#include <QSize>

#include <string>

#include "fax/imagefaxattachment.h"
#include "faximage/faxattachment.h"
#include "faximage/faxpages.h"
#include "imaging/imageobject.h"
#include "imaging/lli.h"
#include "platform/messagebox.h"

namespace {

// The imaging library for one run: its application object, with library
// errors told through the program's message service and counted, so a
// picture that cannot be read fails the run instead of sending an empty page.
class ImagingSession {
 public:
  ImagingSession() {
    application_ = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
    LloSetProperty(application_, lli::kPropErrorCallback, LlFunction(&ImagingSession::OnError));
    LloSetProperty(application_, lli::kPropAppShowErrors, 0);
    CImageObject::SetApplication(application_);
  }
  ~ImagingSession() {
    CImageObject::SetApplication(0);
    LloDestroyObject(application_);
  }
  ImagingSession(const ImagingSession&) = delete;
  ImagingSession& operator=(const ImagingSession&) = delete;
  static int Errors() { return errors_; }

 private:
  static LlValue OnError(LlHandle error) {
    ++errors_;
    const std::string action = LloGetText(error, lli::kPropErrAction);
    const std::string message = LloGetText(error, lli::kPropErrMessage);
    platform::MessageBox(QString::fromStdString(action.empty() ? message : action + ": " + message));
    return 0;
  }
  LlHandle application_ = 0;
  static inline int errors_ = 0;
};

class ImagingPicturePage : public cli::PicturePage {
 public:
  bool Load(const QString& path, bool fitToPage) override {
    // Only the black-and-white fax page is made of it: the picture is read
    // in grey, and a JPEG at the smallest fraction of its size that still
    // covers the page.
    picture_.LoadFile(QFileInfo(path).absoluteFilePath(), 0,
                      QSize(faximage::kFaxPageWidth, fitToPage ? faximage::kFittedPageLength : 1),
                      /*greyIsEnough=*/true);
    return ImagingSession::Errors() == 0;
  }

  bool MakeFaxFile(const QString& faxFilePath, bool fitToPage) override {
    const faximage::FaxResult made = faximage::ProduceFaxFile(&picture_, faxFilePath, fitToPage);
    fax::ShowFaxMessages(made);
    return ImagingSession::Errors() == 0 && made.ok() && QFileInfo(faxFilePath).isFile();
  }

  std::unique_ptr<mail::CFaxAttachmentSource> Attachment(const QString& faxFilePath, bool fitToPage) override {
    return std::make_unique<fax::CImageFaxAttachment>(&picture_, faxFilePath, fitToPage,
                                                      /*requireTagLine=*/true);
  }

  QString WritePreview(const QString& faxFilePath, const QString& out, QStringList& written) override {
    const faximage::FaxPages read = faximage::ReadFaxPages(faxFilePath);
    if (!read.ok()) return read.error;
    const int count = static_cast<int>(read.pages.size());
    for (int i = 0; i < count; ++i) {
      const QString path = faximage::PagePngPath(out, i, count);
      if (const QString error = faximage::WriteSquarePng(read.pages[i], path); !error.isEmpty())
        return QStringLiteral("\"%1\": %2").arg(path, error);
      written << path;
    }
    return {};
  }

 private:
  ImagingSession session_;  // before the picture, which it outlives
  CImageObject picture_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) cli::PicturePage* telvora_new_picture_page() {
  return new ImagingPicturePage;
}
