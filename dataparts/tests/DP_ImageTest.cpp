// The image field on a designed form over a real pair of data-source halves: fitting new
// pictures, the stored value, clearing, saving and loading through the file dialogs,
// folder capture on the virtual clock and the camera dialog over a fake device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/DataFieldsFixture.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageBitmap.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "dataparts/image/DP_Image.h"
#include "foundation/AppConfig.h"
#include "objectmodel/access/ComponentSaver.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omImageTypePlugin.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/ZnImageImport.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// The colour of band k (rows 100 k .. 100 k + 99) of the banded test pictures.
uint32_t BandColor(int32_t band) {
  // The sums stay inside their bytes for bands 0 to 10 alone: at band 11 the green term turns
  // negative and its cast would spill into the higher channels. Band 0 gives 0xFF00FA00, band 1
  // gives 0xFF19E146. The test pictures are at most 1000 rows high, so band 9 is the last one
  // used.
  return 0xFF000000u | static_cast<uint32_t>(band * 25) << 16 | static_cast<uint32_t>(250 - band * 25) << 8 |
         static_cast<uint32_t>((band * 70) % 256);
}

// A picture whose rows are painted in bands of 100 rows, each its own colour.
TPixelSurface Banded(int32_t width, int32_t height) {
  TPixelSurface s = MakeSurface(width, height, 0, 0, 0, 255);
  // Integer division picks the band, so rows 0 to 99 take band 0 and a 150-row picture ends in
  // band 1. Colour depends on the row alone, which lets a test tell from one pixel which source
  // rows survived a crop.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) PutU32(s.Row(y) + x * 4, BandColor(y / 100));
  return s;
}

uint32_t PixelAt(IZnBitmap& picture, int32_t x, int32_t y) {
  // Reads frame 0 as rows packed without padding, 4 bytes a pixel. The row offset is widened
  // before the multiplication, and nothing checks x and y against the frame, so the caller must
  // keep them inside it.
  return GetU32(picture.FramePixels(0) + (static_cast<std::size_t>(y) * picture.FrameWidth() + x) * 4);
}

// Whether two pixels differ by at most what resampling rounds away (3 in each channel).
bool NearColor(uint32_t a, uint32_t b) {
  // Compares the channels from the lowest byte up, alpha included, so a canvas colour with alpha 0
  // never matches a band colour with alpha 0xFF.
  for (int32_t shift = 0; shift < 32; shift += 8) {
    // The channels are taken as signed values so that the differences below may go negative, and
    // both directions are then tested without an absolute value.
    const int32_t ca = static_cast<int32_t>(a >> shift & 0xFF), cb = static_cast<int32_t>(b >> shift & 0xFF);
    if (ca - cb > 3 || cb - ca > 3) return false;
  }
  return true;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) { WriteBytes(path, bytes); }

// The prompts of the control set's services go to the recorded base bodies, so that
// questions take scripted answers; pictures are still the control set's.
class TRecordingImageServices : public TZnImageServices {
 public:
  bool AskConfirmation(std::string_view caption, std::string_view question) override {
    // The qualified call skips the control set's override of the same method and lands in the
    // recording body, which takes its answer from ScriptPromptAnswers.
    return IZnImageServices::AskConfirmation(caption, question);
  }
  void ShowInfoNotice(std::string_view text, std::string_view caption) override {
    IZnImageServices::ShowInfoNotice(text, caption);
  }
  void ShowErrorNotice(std::string_view text, std::string_view caption) override {
    IZnImageServices::ShowErrorNotice(text, caption);
  }
  void ShowErrorMessage(std::string_view text) override { IZnImageServices::ShowErrorMessage(text); }
};

// A camera that offers the formats it is given and delivers (or withholds) one frame a
// grab, 10 ms later on the loop.
class TFakeCamera : public TVideoCapture {
 public:
  std::vector<TVideoFormat> Offered;
  TVideoFormat Chosen;
  // Makes GrabFrame fail at once; the attempt is still counted in Grabs.
  bool Refuse = false;
  // When false, GrabFrame reports success but no frame follows, so the caller runs into its own
  // waiting limit.
  bool Deliver = true;
  bool Previewing = false;
  int32_t Grabs = 0;
  // With 480 rows the frame shows bands 0 to 4.
  TPixelSurface Frame = Banded(640, 480);

  ~TFakeCamera() override {
    // The timer's callback holds this object's address, so a grab still pending at destruction has
    // to be cancelled here.
    if (timer_ != 0) MainLoop().KillTimer(timer_);
  }
  std::vector<std::string> Devices() const override { return {"Fake"}; }
  void SelectDevice(int32_t index) override { EXPECT_EQ(index, 0); }
  std::vector<TVideoFormat> Formats() const override { return Offered; }
  void SetFormat(const TVideoFormat& format) override { Chosen = format; }
  void StartPreview() override { Previewing = true; }
  void StopPreview() override { Previewing = false; }
  // Answers at once and hands the frame over later through OnFrame, so a caller must keep the main
  // loop running to receive it. Refusal is tested before delivery: with Refuse set no timer
  // starts, whatever Deliver says.
  bool GrabFrame() override {
    ++Grabs;
    if (Refuse) return false;
    if (Deliver)
      timer_ = MainLoop().SetTimer(10, [this] {
        // The callback kills its own timer so that one grab gives one frame. The id is zeroed
        // before OnFrame runs, because a new grab started from inside OnFrame would otherwise have
        // its fresh id overwritten, and the destructor would then miss that timer.
        MainLoop().KillTimer(timer_);
        timer_ = 0;
        if (OnFrame) OnFrame(Frame);
      });
    return true;
  }
  bool HasDriverDialog(int32_t) const override { return false; }
  void ShowDriverDialog(int32_t) override {}

 private:
  uint32_t timer_ = 0;
};

// Common ground of the image tests. It adds an external type, an image type below it and a picture
// attribute to the model, replaces the process-wide image source with the recording one, scripts
// the file dialogs and gives each test a private folder. ImageField counts the apply events, and
// StoredPicture reads back what was really stored.
class ImageFieldTest : public DataFieldsTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    DataFieldsTest::ExtendModel(decl);
    // The external type is looked up by its GUID first, since the model may already hold it and a
    // second type with the same GUID would make the lookup ambiguous. The image type is then
    // derived from whichever one was found or made.
    TType* external = decl.Types().FindByGUID(kExternalDataTypeGUID);
    if (external == nullptr) {
      external = AddType(decl, "Внешние данные"_cp, tkExternal, {2});
      external->GUID = std::string(kExternalDataTypeGUID);
    }
    image_ = AddType(decl, "Изображение"_cp, tkExternal, {external->IDT});
    image_->GUID = std::string(kImageTypeGUID);
    for (TType* type : {external, image_})
      if (type->AtomClass() == nullptr) type->SetAtomClass(&TAtomExternal::StaticClass());
    photoKind_ = AddType(decl, "Снимок"_cp, tkExternal, {image_->IDT});
    photoKind_->SetAtomClass(&TAtomExternal::StaticClass());
    {
      // The constructor is bound to the holder and declared after it, so it is destroyed first.
      // The block ends both before the attribute is added below.
      TMetaObj holder(&decl, false);
      TMetaConstructor constructor;
      constructor.BindMetaObj(&holder, false);
      TImageTypePlugin().EnsureType(constructor, true);
    }
    // Comes after EnsureType, so the attribute is built on an image type that is already complete.
    photo_ = AddAttr(*thingT_, "Фото"_cp, image_);
  }

  void SetUp() override {
    DataFieldsTest::SetUp();
    RegisterDPImage();
    // The image source is global to the process. The previous one is remembered here and put back
    // in TearDown, before services_, a member of this object, goes away.
    saved_ = ImageSource();
    SetImageSource(&services_);
    ResetPrompts();
    dialogs_ = std::make_unique<TZnScriptedDialogs>();
    // The temporary file is created just to obtain a unique name; it is deleted and a folder made
    // under the same name.
    dir_ = CreatePrivateTempFile("", "image", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
  }

  void TearDown() override {
    // Goes first because a test's hook may capture that test's local variables, which are gone by
    // now.
    MainLoop().SetExceptionHook(nullptr);
    // The form and its fields are destroyed while the image source, the dialogs' replacements and
    // the registration they were built with are still being taken down one after another, so
    // nothing of the field outlives what it uses.
    form_.reset();
    dialogs_.reset();
    SetVideoCaptureFactory(nullptr);
    UnregisterDPImage();
    ResetPrompts();
    SetImageSource(saved_);
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // stop the rest of the teardown.
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    DataFieldsTest::TearDown();
  }

  // Zero for a limit means that this side is unlimited. The limits are set before the test stores
  // anything, since they act while a picture is being fitted.
  TDImage& ImageField(int32_t maxWidth = 0, int32_t maxHeight = 0) {
    TDImage& field = Field<TDImage>(Addr(*photo_));
    field.MaxWidth = maxWidth;
    field.MaxHeight = maxHeight;
    // The after-apply events, counted before the field's own handler runs.
    TCustomDataPart& part = *field.DataPart();
    // The field's own handler is copied and called at the end of the replacement. Dropping it
    // would leave the field without its reaction to an apply.
    auto inner = part.OnAfterApply;
    part.OnAfterApply = [this, inner](TCustomDataPart* sender) {
      ++afterApplies_;
      // The size of the external atom applied; -1 for any other value.
      TCustomVal* node = sender->PeekValue();
      TAtomVal* atomNode = node != nullptr ? node->AsAtomNode() : nullptr;
      auto* atom = atomNode != nullptr ? dynamic_cast<TAtomExternal*>(atomNode->GetAtom()) : nullptr;
      // Three results can be told apart: a positive size for stored data, 0 for an external atom
      // without data, and -1 where there is no external atom at all.
      applied_.push_back(atom != nullptr ? atom->GetSize() : -1);
      if (inner) inner(sender);
    };
    return field;
  }

  // The picture the part holds after the source fetched the stored value again; nil for
  // none.
  std::unique_ptr<TZnBitmap> StoredPicture(TDImage& field) {
    // Sync and Pump come first so that the part is read after the source's answer has arrived, not
    // with what it held before.
    Sync();
    Pump();
    TAtomValue* atom = field.DataPart()->GetAtomValue();
    if (atom == nullptr || atom->GetData() == nullptr) return nullptr;
    EXPECT_NE(dynamic_cast<TAtomExternal*>(atom), nullptr);
    // The cell is a view into the atom's own memory: it is not freed here, and the bitmap is built
    // from it before the atom can change. The cast removes const only because PCell is a pointer
    // to mutable data.
    PCell view = static_cast<PCell>(const_cast<void*>(atom->GetData()));
    EXPECT_EQ(CellGetType(view), 4);
    // The size in the cell's header must equal the atom's whole data size, which catches a cut-off
    // cell as well as trailing bytes.
    EXPECT_EQ(CellGetSize(view), atom->GetDataSize());
    return TZnBitmap::CreateFromCell(view);
  }

  // The name may contain folders, which are created on the way. The content is PNG whatever the
  // extension, so "cap/skip.txt" is a valid picture under a name that capturing passes over.
  std::string PngFile(const std::string& name, int32_t width, int32_t height) {
    const std::string path = dir_ + "/" + name;
    ForceDirectories(ExtractFileDir(path));
    WriteFileBytes(path, EncodePng(Banded(width, height)));
    return path;
  }

  TType* image_ = nullptr;
  TType* photoKind_ = nullptr;
  TAttr* photo_ = nullptr;
  TRecordingImageServices services_;
  TImageSource* saved_ = nullptr;
  std::unique_ptr<TZnScriptedDialogs> dialogs_;
  std::string dir_;
  // Tests may set this back to 0 midway to count from there; applied_ keeps growing, so its last
  // entry is the one to look at then.
  int32_t afterApplies_ = 0;
  std::vector<int32_t> applied_;
};

// With both limits set, the largest centred area of their ratio is cut out and then scaled down,
// never up. For 1000 x 1000 into 300 x 200 the ratio is 1.5, the kept height 1000 / 1.5, about 667
// rows, and the top (1000 - 667) / 2 = 166, giving rows 166 to 833. For 900 x 300 the kept width
// is 450, from 225 to 675.
TEST_F(ImageFieldTest, ANewPictureIsCroppedToTheRatioAndScaledDownToTheLimits) {
  struct TCase {
    const char* what;
    int32_t width, height, maxWidth, maxHeight;
    TRect crop;
    TSize stored;
  } const cases[] = {
      {"square into 3:2", 1000, 1000, 300, 200, {0, 166, 1000, 833}, {300, 200}},
      {"smaller than the limits", 150, 150, 300, 200, {0, 25, 150, 125}, {150, 100}},
      {"without limits", 640, 480, 0, 0, {0, 0, 640, 480}, {640, 480}},
      {"wide into 3:2", 900, 300, 300, 200, {225, 0, 675, 300}, {300, 200}},
      // Only one limit: no crop, scaled down to it keeping the proportions.
      {"only a width", 400, 100, 200, 0, {0, 0, 400, 100}, {200, 50}},
      {"only a height", 100, 400, 0, 200, {0, 0, 100, 400}, {50, 200}},
      {"only a width, smaller", 100, 50, 200, 0, {0, 0, 100, 50}, {100, 50}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The crop rectangle is checked by itself first, so a wrong size from FitPicture below can be
    // traced either to the crop or to the scaling.
    const TRect crop = FitCropRect(c.width, c.height, c.maxWidth, c.maxHeight);
    EXPECT_EQ((std::vector<int32_t>{crop.Left, crop.Top, crop.Right, crop.Bottom}),
              (std::vector<int32_t>{c.crop.Left, c.crop.Top, c.crop.Right, c.crop.Bottom}));
    std::unique_ptr<IZnBitmap> picture = FitPicture(Banded(c.width, c.height), true, c.maxWidth, c.maxHeight);
    EXPECT_EQ(picture->FrameWidth(), c.stored.cx);
    EXPECT_EQ(picture->FrameHeight(), c.stored.cy);
    EXPECT_EQ(picture->FrameCount(), 1);
  }
  // The kept rows are the centred ones: the top row lies in band 1, the bottom in band 8.
  std::unique_ptr<IZnBitmap> square = FitPicture(Banded(1000, 1000), true, 300, 200);
  // Rows 166 to 832 are kept and 667 rows become 200, about 3.3 source rows for each stored one.
  // Stored row 0 therefore mixes rows near 166 and stored row 199 rows near 830, both well inside
  // one band. NearColor allows for the resampling.
  EXPECT_PRED2(NearColor, PixelAt(*square, 150, 0), BandColor(1));
  EXPECT_PRED2(NearColor, PixelAt(*square, 150, 199), BandColor(8));
  EXPECT_PRED2(NearColor, PixelAt(*square, 150, 1), BandColor(1));
  EXPECT_FALSE(NearColor(PixelAt(*square, 150, 0), BandColor(0))) << "the top band is cut off";
  std::unique_ptr<IZnBitmap> small = FitPicture(Banded(150, 150), true, 300, 200);
  // Exact equality is possible because 150 x 100 fits the limits and is copied unscaled: stored
  // row 0 is source row 25 in band 0, stored row 99 is source row 124 in band 1.
  EXPECT_EQ(PixelAt(*small, 0, 0), BandColor(0)) << "rows 25 .. 124, not scaled";
  EXPECT_EQ(PixelAt(*small, 0, 99), BandColor(1));
}

TEST_F(ImageFieldTest, OnlySinglePicturesOfTheImageTypeOrItsKindsAreAccepted) {
  struct TCase {
    const char* what;
    TType* type;
    uint32_t kind;
    bool accepted;
  } const cases[] = {
      {"the image type", image_, 0, true},
      {"a kind of it", photoKind_, 0, true},
      {"an array of pictures", image_, 1, false},
      {"a list of pictures", image_, 8, false},
      {"a string", model_->GetType(kStringIdt), 0, false},
      {"no type", nullptr, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDPTypeFilterRec rec;
    // The record is initialised before single fields are set, so the fields a case does not name
    // hold their defaults.
    InitDPTypeFilterRec(rec);
    rec.ValueClass = &TAtomExternal::StaticClass();
    rec.ObjectType = c.type != nullptr ? static_cast<uint32_t>(c.type->IDT) : 0;
    // The image type with a nonzero word here is an array or a list of pictures and must be
    // refused although ObjectType matches.
    rec.SourceWord = c.kind;
    EXPECT_EQ(IsImageValueKind(model_, rec), c.accepted);
  }
  TDPTypeFilterRec rec;
  InitDPTypeFilterRec(rec);
  rec.ObjectType = static_cast<uint32_t>(image_->IDT);
  // Without a model the type number cannot be resolved, so even the image type's own number is
  // refused.
  EXPECT_FALSE(IsImageValueKind(nullptr, rec));
  EXPECT_EQ(TDImage::ClassKindCaption(TDImage::StaticClass()), "Изображение"_cp);
  EXPECT_EQ(TDImage::ClassKindImage(TDImage::StaticClass()), "image");
  // A designed data form in layout 1 or 2 only.
  for (int32_t layout : {1, 2, 3}) {
    Form().Layout = layout;
    EXPECT_EQ(TDImage::ClassCanPlaceIn(TDImage::StaticClass(), &Form()), layout != 3) << layout;
  }
  // The loop ends with layout 3, which does not take the field, so the form is put back into one
  // that does.
  Form().Layout = 2;
}

TEST_F(ImageFieldTest, AStoredPictureIsOneExternalPictureCellAppliedAndShown) {
  TDImage& field = ImageField(300, 200);
  // Checked before the store, so that the same two conditions turning true at the end can only
  // come from the stored picture.
  EXPECT_FALSE(field.HasPicture());
  EXPECT_FALSE(field.SaveAction().Visible());
  field.StoreSurface(Banded(1000, 1000), true);
  // One store must raise one apply event; a second one would mean that the value was written
  // twice.
  EXPECT_EQ(afterApplies_, 1);
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_GT(applied_[0], 4) << "a whole picture cell, its header included";
  // The picture is read back through the source, so 300 x 200 shows that the fitted picture was
  // stored and not the 1000 x 1000 original.
  std::unique_ptr<TZnBitmap> stored = StoredPicture(field);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Width(), 300);
  EXPECT_EQ(stored->Height(), 200);
  EXPECT_TRUE(field.HasPicture());
  EXPECT_TRUE(field.SaveAction().Visible());
  // The control has to hold the fitted picture too, not the surface that was passed in.
  EXPECT_EQ(field.ImageCtrl()->Image().GetImage()->GetSize().cx, 300);
}

TEST_F(ImageFieldTest, TheControlDrawsTheStoredPictureInsideItsFrameAndBorder) {
  TDImage& field = ImageField();
  TImageCtrl& ctrl = *field.ImageCtrl();
  EXPECT_EQ(ctrl.Width(), kImageFieldSize);
  EXPECT_EQ(ctrl.Height(), kImageFieldSize);
  EXPECT_EQ(ctrl.Frame(), fsSunken);
  EXPECT_EQ(ctrl.FrameWidth(), 1);
  EXPECT_EQ(ctrl.Image().Style(), 9);
  EXPECT_EQ(ctrl.Image().Border(), 5);
  EXPECT_TRUE(ctrl.DoubleBuffered());
  // Taken while the field is still empty, this colour is the reference for the border check
  // further down.
  const TColor empty = At(ctrl, 50, 50);
  // Twenty rows lie entirely in band 0, so the whole picture has one colour and any point of it
  // can be probed.
  field.StoreSurface(Banded(20, 20), true);
  Sync();
  Pump();
  Dump(ctrl, "image-field");
  // Band 0 is 0xFF00FA00 (green 250): the canvas colour 0x00FA00, less what the stretch
  // to the inner rectangle rounds away.
  EXPECT_PRED2(NearColor, At(ctrl, 50, 50), 0x00FA00u);
  // The frame takes 1 pixel and the border 5, so the inner rectangle starts at 6 and the point (7,
  // 7) lies just inside its corner.
  EXPECT_PRED2(NearColor, At(ctrl, 7, 7), 0x00FA00u) << "the picture fills the inner rectangle";
  // Column 3 lies behind the 1-pixel frame and within the 5-pixel border, so it must still show
  // the colour of the empty field.
  EXPECT_EQ(At(ctrl, 3, 50), empty) << "the border of 5 pixels stays clear";
  // A picture larger than the field leaves the field's size as the designer set it.
  field.StoreSurface(Banded(300, 200), true);
  Sync();
  Pump();
  EXPECT_EQ(ctrl.Width(), kImageFieldSize);
  EXPECT_EQ(ctrl.Height(), kImageFieldSize);
}

TEST_F(ImageFieldTest, AnUnknownExtensionIsRefusedAndADamagedCellIsLoggedAndCleared) {
  TDImage& field = ImageField();
  const std::string gif = dir_ + "/a.gif";
  WriteFileBytes(gif, {'G', 'I', 'F', '8', '9', 'a'});
  EXPECT_EQ(ErrorOf([&] { field.LoadFile(gif); }), "Формат изображения пока не поддерживается"_cp);
  // The refusal has to come before anything is sent: neither a write nor an apply event may be
  // seen.
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(afterApplies_, 0);

  // The unit's channel is made again on the recording log.
  LogRecorder log;
  log.Start();
  InitSysLog(0, "client.log", "");
  UnregisterDPImage();
  RegisterDPImage();
  field.StoreSurface(Banded(20, 20), true);
  Sync();
  Pump();
  // A good picture must be showing first, otherwise the checks that the damaged values clear the
  // field would pass without any clearing.
  ASSERT_TRUE(field.HasPicture());
  // Too short for a cell, and a picture cell whose bytes are no picture.
  PCell garbage = CellCreate(4, "garbage", 7);
  // Copies the header together with the 7 bytes of content, and does so before the cell is freed
  // on the next line.
  const std::vector<uint8_t> damaged(garbage, garbage + CellGetSize(garbage));
  CellFree(garbage);
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{1, 2, 3}, damaged}) {
    auto junk = std::make_unique<TAtomExternal>();
    junk->LoadData(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writes the damaged bytes straight to the store, past the field, which would have encoded a
    // proper picture cell itself.
    Store(thing_, *thingT_, *photo_, *junk);
    // The reader gives up its context and enters again after the direct store, so that the
    // following Sync reads from a context opened after the change. The order is pop, leave, enter,
    // push.
    reader_->PopContext();
    reader_->Leave();
    reader_->Enter(false);
    reader_->PushContext();
    // The failure to decode must end in the log and in an empty field; an exception here would
    // escape into the main loop.
    EXPECT_NO_THROW({
      Sync();
      Pump();
    });
    EXPECT_FALSE(field.HasPicture());
    EXPECT_FALSE(field.SaveAction().Visible());
  }
  // The channel is taken down before its lines are compared. The two damaged values must have left
  // one line each.
  UnregisterDPImage();
  EXPECT_EQ(log.Lines(kImageLogChannel),
            (Strings{"Ошибка при загрузке изображения"_cp, "Ошибка при загрузке изображения"_cp}));
  // Registered again because TearDown unregisters once more.
  RegisterDPImage();
  log.Stop();
}

TEST_F(ImageFieldTest, ClearingAsksFirstAndYesStoresAnEmptyExternalAtom) {
  TDImage& field = ImageField();
  field.StoreSurface(Banded(20, 20), true);
  ASSERT_NE(StoredPicture(field), nullptr);
  afterApplies_ = 0;
  // Emptied so that the zero writes expected below refer to the clearing alone and not to the
  // store that set up the picture.
  Commands.clear();
  // The answers are used up in order: the first click on clear is answered No, the second Yes.
  ScriptPromptAnswers({false, true});
  field.ClearAction().Execute();
  EXPECT_EQ(Writes(), 0);
  EXPECT_NE(StoredPicture(field), nullptr);
  EXPECT_TRUE(field.HasPicture());
  field.ClearAction().Execute();
  EXPECT_EQ(afterApplies_, 1);
  // Zero is the size of an external atom without data. A value that was removed altogether would
  // have been recorded as -1.
  EXPECT_EQ(applied_.back(), 0) << "an external atom without data";
  EXPECT_EQ(StoredPicture(field), nullptr);
  EXPECT_FALSE(field.HasPicture());
  const std::vector<TShownPrompt> prompts = ShownPrompts();
  ASSERT_EQ(prompts.size(), 2u);
  for (const TShownPrompt& p : prompts) {
    EXPECT_EQ(p.Kind, TShownPrompt::pkQuestion);
    EXPECT_EQ(p.Caption, "Очистка изображения"_cp);
    EXPECT_EQ(p.Text, "Вы уверены ?"_cp);
  }
}

// The quantisation tables of a JPEG file (marker FFDB), each its 64 values.
std::vector<std::vector<int32_t>> QuantTables(const std::vector<uint8_t>& jpeg) {
  std::vector<std::vector<int32_t>> tables;
  // Starts at 2, behind the two bytes of the start marker. The condition keeps the marker and the
  // length field, 4 bytes together, inside the buffer.
  for (std::size_t i = 2; i + 4 <= jpeg.size();) {
    if (jpeg[i] != 0xFF) break;
    const uint8_t marker = jpeg[i + 1];
    // The length is big-endian and counts its own two bytes but not the marker, so the segment
    // ends at i + 2 + length, where the next marker begins.
    const std::size_t length = static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
    // Stops at the start of scan (DA), since compressed data without segment lengths follows it,
    // and at a segment that claims to reach past the end of the file.
    if (marker == 0xDA || i + 2 + length > jpeg.size()) break;
    if (marker == 0xDB) {
      // One segment may hold several tables, each one byte of precision and number followed by 64
      // one-byte values. A segment of length 67 holds one table (2 + 65), one of length 132 holds
      // two. Tables of 16-bit values are not handled.
      for (std::size_t p = i + 4; p + 65 <= i + 2 + length; p += 65) {
        std::vector<int32_t> table(jpeg.begin() + static_cast<std::ptrdiff_t>(p) + 1,
                                   jpeg.begin() + static_cast<std::ptrdiff_t>(p) + 65);
        tables.push_back(table);
      }
    }
    i += 2 + length;
  }
  return tables;
}

TEST_F(ImageFieldTest, SavingWritesAJpegOfQualityHundredAndLoadingUsesTheOpenDialog) {
  TDImage& field = ImageField();
  // Loading: the dialog's title, filter and options; the chosen file is stored.
  const std::string png = PngFile("in.png", 40, 30);
  // The answer is queued before the action runs, because the scripted dialog returns at once with
  // whatever is waiting.
  dialogs_->QueueOpen({png});
  field.LoadAction().Execute();
  ASSERT_EQ(dialogs_->OpenRequests.size(), 1u);
  const TFileDialogParams& open = dialogs_->OpenRequests[0];
  EXPECT_EQ(open.Title, "Загрузка изображения из файла"_cp);
  EXPECT_EQ(open.Filter, "Изображения (jpg, png, bmp, ico)|*.jpg;*.png;*.bmp;*.ico|Все файлы (*.*)|*.*"_cp);
  EXPECT_EQ(open.FilterIndex, 1);
  EXPECT_EQ(open.Options, fdFileMustExist);
  std::unique_ptr<TZnBitmap> loaded = StoredPicture(field);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width(), 40);
  EXPECT_EQ(loaded->Height(), 30);
  // A cancelled dialog changes nothing.
  Commands.clear();
  dialogs_->QueueOpenCancel();
  field.LoadAction().Execute();
  // A cancelled dialog must not even write the same value again, hence no write at all.
  EXPECT_EQ(Writes(), 0);

  const std::string jpg = dir_ + "/a.jpg";
  dialogs_->QueueSave(jpg);
  // Leaves the notice of the save as the one prompt to be counted below.
  ResetPrompts();
  field.SaveAction().Execute();
  ASSERT_EQ(dialogs_->SaveRequests.size(), 1u);
  const TFileDialogParams& save = dialogs_->SaveRequests[0];
  EXPECT_EQ(save.Title, "Сохранение изображения"_cp);
  EXPECT_EQ(save.Filter, "BMP|*.bmp|PNG|*.png|JPG|*.jpg");
  EXPECT_EQ(save.DefaultExt, "*.png");
  EXPECT_EQ(save.Options, fdOverwritePrompt);
  // The file must be a JPEG, beginning with FF D8, because its name ends in .jpg; the default
  // extension of the dialog is the PNG one.
  const std::vector<uint8_t> bytes = FileBytes(jpg);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  const std::vector<std::vector<int32_t>> tables = QuantTables(bytes);
  // Without this check the loop below would pass on a file in which no table was found.
  ASSERT_FALSE(tables.empty());
  for (const std::vector<int32_t>& table : tables)
    EXPECT_EQ(table, std::vector<int32_t>(64, 1)) << "quality 100 quantises every coefficient by 1";
  const TDecodedImage decoded = DecodeJpeg(bytes.data(), bytes.size());
  EXPECT_EQ(decoded.Surface.Width, 40);
  const std::vector<TShownPrompt> prompts = ShownPrompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].Kind, TShownPrompt::pkNotice);
  EXPECT_EQ(prompts[0].Caption, "Файл сохранен"_cp);
  EXPECT_EQ(prompts[0].Text, jpg);
}

TEST_F(ImageFieldTest, ThePopupMenuAndTheActionsFollowTheModeAndThePart) {
  TDImage& field = ImageField();
  TZnPopupMenu& menu = field.PopupMenu();
  Strings captions;
  for (int32_t i = 0; i < menu.Items().Count(); ++i) {
    auto* item = dynamic_cast<TZnMenuItem*>(menu.Items().Items(i));
    ASSERT_NE(item, nullptr);
    captions.push_back(item->IsSeparator() ? "-" : item->CaptionContainer().Text());
  }
  EXPECT_EQ(captions, (Strings{"Захват с камеры"_cp, "Загрузить из файла"_cp, "-", "Просмотр"_cp, "Очистить"_cp,
                               "Сохранить как ..."_cp}));
  EXPECT_EQ(field.ImageCtrl()->PopupMenu(), &menu);
  EXPECT_EQ(field.ImageCtrl()->PlaceholderImage(), "");
  // In run mode the picture does not take the focus; in design mode, further down, it has to, and
  // there it shows a placeholder in place of its menu.
  EXPECT_EQ(field.ImageCtrl()->Options() & opFocusable, 0u);
  EXPECT_TRUE(field.LoadAction().Visible());
  EXPECT_TRUE(field.CameraAction().Visible());
  EXPECT_TRUE(field.ClearAction().Visible());
  EXPECT_FALSE(field.CaptureAction().Visible()) << "without UseCapture";
  field.UseCapture = true;
  // Setting UseCapture alone changes nothing on screen; the action's visibility is worked out
  // again in UpdateControl.
  field.UpdateControl();
  EXPECT_TRUE(field.CaptureAction().Visible());
  // A part that may not be edited hides the changing actions and a click starts nothing.
  field.DataPart()->SetEditMode(dpemAlwaysOff);
  field.ShowValue();
  EXPECT_FALSE(field.LoadAction().Visible());
  EXPECT_FALSE(field.CameraAction().Visible());
  EXPECT_FALSE(field.ClearAction().Visible());
  EXPECT_FALSE(field.CaptureAction().Visible());
  // Calls the handler directly, since a hidden action is not proof that a click on the control is
  // refused as well.
  field.ToggleCapture();
  EXPECT_FALSE(field.Capturing());
  field.DataPart()->SetEditMode(dpemAuto);
  field.ShowValue();
  // Confirms that capturing is available again, so that the hidden action below is due to design
  // mode and not to the edit mode set earlier.
  EXPECT_TRUE(field.CaptureAction().Visible());
  session_->SetDesignMode(true);
  field.UpdateRunState();
  EXPECT_EQ(field.ImageCtrl()->PopupMenu(), nullptr);
  EXPECT_EQ(field.ImageCtrl()->PlaceholderImage(), "image");
  EXPECT_NE(field.ImageCtrl()->Options() & opFocusable, 0u);
  EXPECT_FALSE(field.CaptureAction().Visible());
  // A click outside run mode starts no capture.
  field.ToggleCapture();
  EXPECT_FALSE(field.Capturing());
}

TEST_F(ImageFieldTest, TheSettingsPageAndTheStoredFormKeepTheCaptureFlagAndTheLimits) {
  TDImage& field = ImageField();
  TPropPanelClasses classes;
  field.GetPropPanelClasses(classes);
  ASSERT_FALSE(classes.empty());
  // The field's own page stands last, after the pages that the classes above it contribute.
  EXPECT_EQ(classes.back(), &TDImagePropPanel::StaticClass());
  field.UseCapture = true;
  field.MaxWidth = 320;
  field.MaxHeight = 240;
  SkinManager().SetSkin(std::make_unique<TSkinStandart>());
  TDImagePropPanel page;
  EXPECT_EQ(page.Caption, "Изображение"_cp);
  EXPECT_EQ(page.ImageName, "image");
  page.SetEntity(&field);
  page.LoadControls();
  EXPECT_EQ(page.CaptureCheck().Checked(), 1);
  EXPECT_EQ(page.WidthEdit().Value, 320);
  EXPECT_EQ(page.HeightEdit().Value, 240);
  EXPECT_EQ(page.WidthEdit().MinValue, 0);
  page.CaptureCheck().SetChecked(0);
  // The editors hold fractions while the limits are whole numbers: 299.6 becomes 300 and 200.4
  // becomes 200, so the values are rounded to the nearest and not cut, which would give 299.
  page.WidthEdit().Value = 299.6;
  page.HeightEdit().Value = 200.4;
  page.ApplyChanges();
  EXPECT_FALSE(field.UseCapture);
  EXPECT_EQ(field.MaxWidth, 300) << "rounded";
  EXPECT_EQ(field.MaxHeight, 200);

  // Switched on again because the page has just cleared it; a loaded true can then not be mistaken
  // for the flag's default.
  field.UseCapture = true;
  PCell stored = TComponentSaver::SaveToCell(field);
  // This call sets both limits to 0, so the 300 and 200 found after loading must come from the
  // cell. The cell belongs to the test and is freed once it has been loaded.
  TDImage& loaded = ImageField();
  TComponentSaver::LoadFromCell(loaded, stored);
  CellFree(stored);
  EXPECT_TRUE(loaded.UseCapture);
  EXPECT_EQ(loaded.MaxWidth, 300);
  EXPECT_EQ(loaded.MaxHeight, 200);
}

TEST_F(ImageFieldTest, ViewingShowsACopyOfThePictureInAModalForm) {
  TDImage& field = ImageField();
  field.ViewAction().Execute();
  // Without a picture the action returns without opening a form, which is why no idle action is
  // needed to close one here.
  EXPECT_EQ(testing::LiveCount<TImageViewForm>(), 0) << "nothing to view";
  field.StoreSurface(Banded(40, 30), true);
  Sync();
  Pump();
  std::string caption;
  TSize shown{0, 0};
  bool copied = false;
  // Execute below does not return until the modal form closes, so the form is inspected and closed
  // from an idle action of its loop. The action has to be in place beforehand, and it does nothing
  // as long as no such form exists.
  Backend().AddIdleAction([&] {
    auto* form = testing::LivePanel<TImageViewForm>();
    if (form == nullptr) return;
    // The findings are copied into local variables because the form no longer exists when they are
    // checked.
    caption = form->GetCaption()->Text();
    shown = form->Panel().Image().GetImage()->GetSize();
    // Compares the addresses of the two pictures: the form must own a copy, so that a change of
    // the field cannot pull the picture away from an open view.
    copied = form->Panel().Image().GetImage() != field.ImageCtrl()->Image().GetImage();
    form->SetModalResult(mrCancel);
  });
  field.ViewAction().Execute();
  EXPECT_EQ(caption, "Просмотр изображения"_cp);
  EXPECT_EQ(shown.cx, 40);
  EXPECT_EQ(shown.cy, 30);
  EXPECT_TRUE(copied);
  EXPECT_EQ(testing::LiveCount<TImageViewForm>(), 0);
}

// The capture folder is "cap" under a start folder of the test's own.
class ImageCaptureTest : public ImageFieldTest {
 protected:
  void SetUp() override {
    ImageFieldTest::SetUp();
    oldStart_ = GetStartDir();
    // The start folder is remembered from the current one, so the change of folder has to come
    // first.
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    const std::string ini = "[common]\nImageCaptureFolder=cap\n";
    WriteFileBytes(dir_ + "/config.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    // The configuration is registered anew after config.ini was written and the start folder
    // moved, so that the capture folder of this test is the one found.
    UnregisterAppConfig();
    RegisterAppConfig();
    folder_ = dir_ + "/cap";
    clock_ = std::make_unique<TVirtualClock>(MainLoop());
  }
  void TearDown() override {
    // The virtual clock is removed from the main loop first, so the remaining teardown runs on
    // real time.
    clock_.reset();
    // The process leaves the test's folder before the base class deletes it, and the configuration
    // is then registered again for the old start folder.
    SetCurrentDir(oldStart_);
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    ImageFieldTest::TearDown();
  }
  TDImage& CaptureField() {
    TDImage& field = ImageField();
    field.UseCapture = true;
    field.UpdateControl();
    return field;
  }
  // Fires the timers that fall due and then handles the messages they posted, so a test sees the
  // finished effect of a tick.
  void Advance(uint32_t ms) {
    clock_->Advance(ms);
    Pump();
  }

  std::string oldStart_;
  std::string folder_;
  std::unique_ptr<TVirtualClock> clock_;
};

TEST_F(ImageCaptureTest, ANewFileInASubfolderIsTakenOnTheNextTickAndCaptureStops) {
  TDImage& field = CaptureField();
  EXPECT_FALSE(DirectoryExists(folder_));
  field.CaptureAction().Execute();
  EXPECT_TRUE(DirectoryExists(folder_)) << "created when missing";
  EXPECT_TRUE(field.Capturing());
  ASSERT_NE(field.Indicator(), nullptr);
  EXPECT_TRUE(field.Indicator()->Visible());
  TZnLayout* layout = field.ImageCtrl()->OwnLayout();
  ASSERT_NE(layout, nullptr) << "the control gets a layout";
  // Position 0 of the control's layout. The size checks that follow make sure that gaining a
  // layout did not resize the control.
  EXPECT_EQ(layout->IndexOf(field.Indicator()), 0);
  EXPECT_EQ(field.ImageCtrl()->Width(), kImageFieldSize);
  EXPECT_EQ(field.ImageCtrl()->Height(), kImageFieldSize);
  EXPECT_EQ(field.Indicator()->Width(), 16);
  EXPECT_EQ(field.Indicator()->Height(), 16);
  Dump(*field.ImageCtrl(), "image-field-capturing");
  field.ToggleCapture();
  EXPECT_FALSE(field.Capturing());
  EXPECT_FALSE(field.Indicator()->Visible());
  // What is there when capturing starts is never taken.
  PngFile("cap/old.png", 10, 10);
  PngFile("cap/skip.txt", 10, 10);
  field.ToggleCapture();
  // The snapshot taken at the start lists the files to be ignored later. The .txt file is missing
  // from it although its content is a PNG, so files are chosen by extension.
  EXPECT_EQ(field.Snapshot(), (Strings{folder_ + "/old.png"}));
  Advance(kCaptureIntervalMs);
  EXPECT_TRUE(field.Capturing());
  EXPECT_TRUE(field.PendingFile().empty());
  // Covers two rules at once: subfolders are searched, and the extension is compared without
  // regard to case.
  const std::string fresh = PngFile("cap/b/c.PNG", 30, 20);
  // The interval is split into all but one millisecond and the last one, which pins the discovery
  // to the tick itself.
  Advance(kCaptureIntervalMs - 1);
  EXPECT_TRUE(field.Capturing()) << "not before the tick";
  Advance(1);
  EXPECT_FALSE(field.Capturing());
  EXPECT_FALSE(field.Indicator()->Visible());
  // Finding the file ends the capture, but the picture is not loaded yet: the path is kept as
  // pending while separate, shorter steps wait for the file to be complete.
  EXPECT_EQ(field.PendingFile(), fresh);
  // The first try sees the size, the next one sees it unchanged and loads.
  Advance(kCaptureWaitStepMs);
  EXPECT_EQ(afterApplies_, 0);
  Advance(kCaptureWaitStepMs);
  EXPECT_EQ(afterApplies_, 1);
  EXPECT_TRUE(field.PendingFile().empty());
  std::unique_ptr<TZnBitmap> stored = StoredPicture(field);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Width(), 30);
}

TEST_F(ImageCaptureTest, AFileStillBeingWrittenIsLoadedOnlyOnceComplete) {
  TDImage& field = CaptureField();
  field.ToggleCapture();
  const std::vector<uint8_t> png = EncodePng(Banded(60, 40));
  ASSERT_TRUE(ForceDirectories(folder_ + "/b"));
  const std::string path = folder_ + "/b/c.png";
  // The writer holds its lock while the file grows for 300 ms.
  const int fd = ::open(ToOsPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file description, so it also holds against a second open of
  // the file within this same process, which is how the field meets it.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::size_t half = png.size() / 2;
  // Half a PNG lies on disk, so loading now would fail or give a damaged picture.
  ASSERT_EQ(::write(fd, png.data(), half), static_cast<ssize_t>(half));
  Advance(kCaptureIntervalMs);
  // The file is noticed and becomes pending although it is locked; the lock matters for the
  // loading alone.
  EXPECT_EQ(field.PendingFile(), path);
  for (int32_t step = 0; step < 3; ++step) {
    Advance(kCaptureWaitStepMs);
    EXPECT_EQ(afterApplies_, 0) << "still written at step " << step;
  }
  ASSERT_EQ(::write(fd, png.data() + half, png.size() - half), static_cast<ssize_t>(png.size() - half));
  // Released after the second half is written. The size seen at the next step is therefore the
  // final one, and the step after that finds it unchanged.
  ASSERT_EQ(::flock(fd, LOCK_UN), 0);
  ::close(fd);
  Advance(kCaptureWaitStepMs);
  EXPECT_EQ(afterApplies_, 0) << "the size is seen once before it counts as unchanged";
  Advance(kCaptureWaitStepMs);
  EXPECT_EQ(afterApplies_, 1);
  std::unique_ptr<TZnBitmap> stored = StoredPicture(field);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Width(), 60);
  EXPECT_EQ(stored->Height(), 40);
}

TEST_F(ImageCaptureTest, AFileThatStaysLockedIsGivenUpAfterTenSeconds) {
  std::vector<std::string> errors;
  // The waiting runs from timers, where no caller could catch an error, so the failure arrives at
  // the main loop's hook. The hook writes to a local variable and is removed in TearDown.
  MainLoop().SetExceptionHook([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  });
  TDImage& field = CaptureField();
  field.ToggleCapture();
  // Written after capturing has started, otherwise the snapshot would hold it and it would not be
  // taken.
  const std::string path = PngFile("cap/locked.png", 10, 10);
  // A descriptor opened for reading is enough for an exclusive flock. The file is complete, so the
  // lock is the one thing that keeps it from being loaded.
  const int fd = ::open(ToOsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  Advance(kCaptureIntervalMs);
  ASSERT_EQ(field.PendingFile(), path);
  // Stops one step short of the limit: no error yet and the file still pending. The next step
  // reaches the limit, reports the error and drops the file.
  Advance(kCaptureWaitLimitMs - kCaptureWaitStepMs);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(field.PendingFile(), path);
  Advance(kCaptureWaitStepMs);
  ::close(fd);
  EXPECT_TRUE(field.PendingFile().empty());
  // The system's text for a busy file ends the message, and exactly one error is expected, so the
  // attempts before the limit must stay silent.
  EXPECT_EQ(errors, (Strings{"Cannot open file \"" + path + "\". " + std::strerror(EBUSY)}));
  EXPECT_EQ(afterApplies_, 0);
}

class ImageCameraTest : public ImageFieldTest {
 protected:
  void SetUp() override {
    ImageFieldTest::SetUp();
    // Counts the requests for a camera, the failed ones too, so that a test can tell a reused
    // component from a new one.
    SetVideoCaptureFactory([this]() -> std::unique_ptr<TVideoCapture> {
      ++made_;
      if (noCamera_) return nullptr;
      auto camera = std::make_unique<TFakeCamera>();
      // The best format appears twice, next to a larger one of lower depth and a smaller one of
      // equal depth, so that neither property decides by itself.
      camera->Offered = {{24, 640, 480}, {32, 320, 240}, {32, 640, 480}, {32, 640, 480}};
      camera_ = camera.get();
      return camera;
    });
  }
  // Not owned by the test. It is set when the factory makes a camera and stays null until then.
  TFakeCamera* camera_ = nullptr;  // the process's component
  bool noCamera_ = false;
  int32_t made_ = 0;
};

TEST_F(ImageCameraTest, WithoutACameraTheActionRaisesAndNoComponentIsKept) {
  noCamera_ = true;
  TDImage& field = ImageField();
  for (int32_t run = 0; run < 2; ++run) {
    EXPECT_EQ(ErrorOf([&] { field.CameraAction().Execute(); }),
              "Камера не подключена!\r Установите драйвера и подключите камеру."_cp);
    // A failed attempt must leave nothing behind, otherwise the second run would take the
    // remembered failure and made_ would stay at 1.
    EXPECT_EQ(ImageCaptureComponent(), nullptr);
  }
  EXPECT_EQ(made_, 2) << "a later try looks for a camera again";
  EXPECT_EQ(Writes(), 0);
}

TEST_F(ImageCameraTest, TheDialogChoosesTheBestFormatAndReportsARefusedOrMissingFrame) {
  TImageCamCaptureDialog dialog;
  dialog.StartCamera();
  ASSERT_NE(camera_, nullptr);
  EXPECT_EQ(dialog.Format(), (TVideoFormat{32, 640, 480}));
  EXPECT_EQ(camera_->Chosen, (TVideoFormat{32, 640, 480}));
  EXPECT_TRUE(camera_->Previewing);
  EXPECT_EQ(dialog.Preview().Width(), 640);
  EXPECT_EQ(dialog.Preview().Height(), 480);
  // The result is an index into the list, so -1 stands for an empty one. In the next check 800 x
  // 480 is larger in width alone and does not replace the first format.
  EXPECT_EQ(ChooseVideoFormat({}), -1);
  EXPECT_EQ(ChooseVideoFormat({{32, 640, 480}, {32, 800, 480}}), 0) << "both sides must be larger";

  camera_->Refuse = true;
  // GrabFrame itself returns false here, which gives the first of two messages and leaves the
  // dialog open for another try.
  EXPECT_EQ(ErrorOf([&] { dialog.ExecuteDialogAction(dialog.OkAction()); }), "Не удалось захватить изображение"_cp);
  EXPECT_EQ(dialog.ModalResult(), mrNone);

  camera_->Refuse = false;
  camera_->Deliver = false;
  // The dialog waits for the frame by running the main loop. On the virtual clock this takes no
  // real time and can be measured to the millisecond.
  TVirtualClock clock(MainLoop());
  const uint64_t start = clock.Now();
  // The grab was accepted but no frame came, so the dialog gives up after kCameraWaitMs with the
  // second message.
  EXPECT_EQ(ErrorOf([&] { dialog.ExecuteDialogAction(dialog.OkAction()); }),
            "Не удалось захватить изображение (2)"_cp);
  EXPECT_EQ(clock.Now() - start, kCameraWaitMs);
  EXPECT_EQ(dialog.Picture(), nullptr);

  camera_->Deliver = true;
  dialog.MaxWidth = 300;
  dialog.MaxHeight = 200;
  // The same dialog is used a third time and succeeds, so the two failures left nothing that
  // blocks it. The 640 x 480 frame is cut to the ratio 3:2 and scaled to 300 x 200.
  dialog.ExecuteDialogAction(dialog.OkAction());
  ASSERT_NE(dialog.Picture(), nullptr);
  EXPECT_EQ(dialog.Picture()->FrameWidth(), 300);
  EXPECT_EQ(dialog.Picture()->FrameHeight(), 200);
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  EXPECT_FALSE(camera_->Previewing) << "closing stops the preview";
  // One refused grab, one without a frame and one delivered.
  EXPECT_EQ(camera_->Grabs, 3);
}

TEST_F(ImageCameraTest, AGrabbedFrameConfirmedInTheDialogIsFittedAndStored) {
  TDImage& field = ImageField(300, 200);
  TVirtualClock clock(MainLoop());
  // Execute below blocks in the modal dialog, so its OK action is triggered from an idle action.
  // Once the dialog is gone, LivePanel returns null and nothing more happens.
  Backend().AddIdleAction([] {
    if (auto* dialog = testing::LivePanel<TImageCamCaptureDialog>()) dialog->ExecuteDialogAction(dialog->OkAction());
  });
  // The frame arrives 10 ms after the grab, on the virtual clock, while the OK action is waiting
  // for it.
  field.CameraAction().Execute();
  EXPECT_EQ(testing::LivePanel<TImageCamCaptureDialog>(), nullptr);
  ASSERT_NE(camera_, nullptr);
  EXPECT_FALSE(camera_->Previewing);
  EXPECT_EQ(afterApplies_, 1);
  std::unique_ptr<TZnBitmap> stored = StoredPicture(field);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Width(), 300);
  EXPECT_EQ(stored->Height(), 200);
  // The component stays for the next capture.
  EXPECT_EQ(ImageCaptureComponent(), camera_);
  EXPECT_EQ(made_, 1);
}

// A stride of 0 means rows without padding. YUYV packs two pixels into 4 bytes, so width 3 needs 8
// bytes and the fourth pixel is dropped. In the padded case the row is 8 bytes for one pixel: the
// four 9s must not show up as pixels, yet they count towards the required buffer size. Alpha is
// set to 0xFF throughout.
TEST(VideoFramesTest, DeviceFramesBecomeThirtyTwoBitPicturesAndShortBuffersAreRefused) {
  struct TCase {
    const char* what;
    uint32_t fourcc;
    int32_t width;
    uint32_t stride;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB of each pixel of the one row
  } const cases[] = {
      // Y 235 with neutral colour is white, Y 16 black.
      {"YUYV", V4L2_PIX_FMT_YUYV, 2, 0, {235, 128, 16, 128}, {0xFFFFFFFF, 0xFF000000}},
      {"YUYV, odd width", V4L2_PIX_FMT_YUYV, 3, 0, {16, 128, 16, 128, 235, 128, 235, 128}, {0xFF000000, 0xFF000000, 0xFFFFFFFF}},
      {"RGB24", V4L2_PIX_FMT_RGB24, 2, 0, {1, 2, 3, 4, 5, 6}, {0xFF010203, 0xFF040506}},
      {"BGR24", V4L2_PIX_FMT_BGR24, 1, 0, {1, 2, 3}, {0xFF030201}},
      {"BGR32 with padding", V4L2_PIX_FMT_BGR32, 1, 8, {1, 2, 3, 0, 9, 9, 9, 9}, {0xFF030201}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TPixelSurface out;
    ASSERT_TRUE(ConvertVideoFrame(c.fourcc, c.width, 1, c.stride, c.bytes.data(), c.bytes.size(), out));
    ASSERT_EQ(out.Width, c.width);
    for (int32_t x = 0; x < c.width; ++x) EXPECT_EQ(GetU32(out.Row(0) + x * 4), c.pixels[static_cast<std::size_t>(x)]) << x;
    // One byte short of the frame is refused before a pixel is read.
    EXPECT_FALSE(ConvertVideoFrame(c.fourcc, c.width, 1, c.stride, c.bytes.data(), c.bytes.size() - 1, out));
  }
  TPixelSurface out;
  const uint8_t grey[2] = {1, 2};
  // Two bytes would be enough for two grey pixels, so the refusal is due to the format and not to
  // the length of the buffer.
  EXPECT_FALSE(ConvertVideoFrame(V4L2_PIX_FMT_GREY, 2, 1, 0, grey, 2, out)) << "a format that is not converted";
}

}  // namespace
}  // namespace zn::test
