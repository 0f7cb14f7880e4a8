// The module behind telvora-send's pictures: the imaging library's session,
// the files of the document and the fax file made of their pages.
#include "cli/picturepage.h"

#include <QFileInfo>
#include <QSize>

#include <string>

#include "fax/imagefaxattachment.h"
#include "faximage/faxattachment.h"
#include "faximage/faxpages.h"
#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "imaging/pagefile.h"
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

// The pages of the document, decoded one at a time into the same object: a
// long document holds one page in memory while its fax is made.
class DocumentPages : public faximage::FaxPageSource {
 public:
  struct Entry {
    imaging::PageFile* file;
    int index;
  };
  std::vector<std::unique_ptr<imaging::PageFile>> files;
  std::vector<Entry> pages;
  bool fitToPage = true;

  int PageCount() const override { return int(pages.size()); }
  CImageObject* Page(int index, QString* why) override {
    const Entry& page = pages[size_t(index)];
    const imaging::PageFileStatus loaded = page.file->LoadPage(page.index, current_, {fitToPage, true});
    if (!loaded.ok()) {
      // Never an empty page: a page that cannot be read fails the fax.
      *why = !loaded.message.isEmpty()
                 ? loaded.message
                 : QStringLiteral("Page %1 of \"%2\" cannot be read.")
                       .arg(page.index + 1)
                       .arg(QFileInfo(page.file->Path()).fileName());
      return nullptr;
    }
    return &current_;
  }
  void Release(int) override { current_.Clear(); }

 private:
  CImageObject current_;
};

class ImagingPicturePage : public cli::PicturePage {
 public:
  bool Load(const QStringList& paths, const cli::PageRanges& ranges, bool fitToPage) override {
    document_.fitToPage = fitToPage;
    for (const QString& path : paths) {
      imaging::PageFileStatus status;
      // No one to ask for a password here: a protected PDF is refused.
      std::unique_ptr<imaging::PageFile> file = imaging::PageFile::Open(QFileInfo(path).absoluteFilePath(), &status);
      if (!file) {
        platform::MessageBox(status.message);
        return false;
      }
      const int count = file->PageCount();
      if (ranges.empty()) {
        for (int i = 0; i < count; ++i) document_.pages.push_back({file.get(), i});
      } else {
        for (const auto& [from, to] : ranges) {
          if (from < 1 || to > count) {
            platform::MessageBox(QStringLiteral("--pages: \"%1\" has %2 page(s); there is no page %3.")
                                     .arg(QFileInfo(path).fileName())
                                     .arg(count)
                                     .arg(from < 1 ? from : to));
            return false;
          }
          for (int n = from; n <= to; ++n) document_.pages.push_back({file.get(), n - 1});
        }
      }
      document_.files.push_back(std::move(file));
      if (document_.PageCount() > faximage::kMaxFaxPages) {
        platform::MessageBox(QStringLiteral("The document has more than %1 pages; a fax takes at most %1.")
                                 .arg(faximage::kMaxFaxPages));
        return false;
      }
    }
    return ImagingSession::Errors() == 0;
  }

  int PageCount() const override { return document_.PageCount(); }

  bool MakeFaxFile(const QString& faxFilePath, bool fitToPage, const faximage::TagLineValues& tagLine) override {
    document_.fitToPage = fitToPage;
    const faximage::FaxResult made =
        faximage::ProduceFaxDocument(document_, faxFilePath, fitToPage, tagLine, Progress());
    fax::ShowFaxMessages(made);
    return ImagingSession::Errors() == 0 && made.ok() && QFileInfo(faxFilePath).isFile();
  }

  std::unique_ptr<mail::CFaxAttachmentSource> Attachment(const QString& faxFilePath, bool fitToPage,
                                                         const faximage::TagLineValues& tagLine) override {
    document_.fitToPage = fitToPage;
    auto attachment =
        std::make_unique<fax::CImageFaxAttachment>(&document_, faxFilePath, fitToPage, /*requireTagLine=*/true);
    attachment->SetTagLine(tagLine);
    attachment->SetProgress(Progress());
    return attachment;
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
  // A document of several pages tells how far it is; a single page says
  // nothing, as always.
  faximage::FaxProgress Progress() const {
    if (document_.PageCount() < 2) return {};
    return [](int page, int count) {
      platform::MessageBox(QStringLiteral("Making page %1 of %2").arg(page).arg(count), QString(),
                           platform::MB_ICONINFORMATION);
      return true;
    };
  }

  ImagingSession session_;  // before the pages, which it outlives
  DocumentPages document_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) cli::PicturePage* telvora_new_picture_page() {
  return new ImagingPicturePage;
}
