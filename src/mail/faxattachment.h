#pragma once
// Where the fax page of a delivery comes from. The desktop program turns the
// picture of the current fax window into the fax file; telvora-send may attach
// a file exactly as it is.
#include <QString>

namespace mail {

class CFaxAttachmentSource {
 public:
  virtual ~CFaxAttachmentSource() = default;
  // Makes the file to attach and returns its path; an empty path sends the
  // mail without attachment, unless ProductionFailed().
  virtual QString ProduceFaxFile() = 0;
  // True when the last ProduceFaxFile() failed (the source has told the user
  // why): the delivery stops.
  virtual bool ProductionFailed() const { return false; }
  // Called once the composer has opened the file for the message (it reads
  // it while the message goes out), or could not, whatever happened; a file
  // made only for this delivery is removed here. On systems that keep an
  // open file's contents after its removal that is at once; elsewhere the
  // removal fails and the run's work folder takes the file with it.
  virtual void ReleaseFaxFile() = 0;
};

// Attaches a given file as it is and leaves it in place afterwards.
class CGivenFileAttachment : public CFaxAttachmentSource {
 public:
  explicit CGivenFileAttachment(QString path) : path_(std::move(path)) {}
  QString ProduceFaxFile() override { return path_; }
  void ReleaseFaxFile() override {}

 private:
  QString path_;
};

}  // namespace mail
