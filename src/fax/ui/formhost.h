#pragma once
// What the send-fax form needs from around it.
//
// - FormHost: the application's services, one for the whole run (the app
//   object implements it).
// - FaxWindowLink: the fax window the form sits in (app/faxwindow.h
//   implements it). Send takes the picture of this window and Scan scans
//   into it, so that each form acts on its own fax window even when several
//   are open.
#include <QString>

#include <vector>

#include "imaging/imageobject.h"

namespace mail {
class CMailSender;
}
namespace sentlog {
class DeliveryRecorder;
}

namespace fax {

class CSendFaxView;

class FormHost {
 public:
  virtual ~FormHost() = default;
  // The one mail sender of the run; its job holds the mail settings.
  virtual mail::CMailSender* MailSender() = 0;
  // Where the fax page of a delivery is made: the application's fax file
  // path ("fax.tif" or "fax.ps" in its folder, after the output kind).
  virtual QString FaxFilePath() = 0;
  virtual void RunConfigureDialog() = 0;
  virtual void ShowAbout() = 0;
  // `form` is about to start a delivery: until it ends, the sender's
  // requests to enable or disable Send Fax go to this form.
  virtual void DeliveryStarting(CSendFaxView* form) = 0;
  // Where deliveries are recorded (null: not at all); the form tells it who
  // each fax is for.
  virtual sentlog::DeliveryRecorder* SentRecorder() { return nullptr; }
  // Shows `text` in the main window's status bar.
  virtual void SetStatusText(const QString& /*text*/) {}
};

class FaxWindowLink {
 public:
  virtual ~FaxWindowLink() = default;
  // The picture shown in this fax window's image window (never null while the
  // window exists; it may hold no image).
  virtual CImageObject* Picture() = 0;
  // Scan into this fax window's image window (the image window's Scan
  // command: scan unless disabled, then fit best).
  virtual void ScanImage() = 0;
  // The pages to fax, in order: those holding a picture of the user's. By
  // default the picture, when it holds one.
  virtual std::vector<CImageObject*> FaxPages() {
    CImageObject* picture = Picture();
    if (picture && picture->HasImage() && !picture->IsPlaceholder()) return {picture};
    return {};
  }
  // While held, a fax is being made of the pages: the window neither changes
  // nor rearranges them, and no command works on them.
  virtual void HoldPages(bool /*held*/) {}
};

}  // namespace fax
