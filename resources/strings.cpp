/*
 * Looks up the program's texts by numeric id in two maps of UTF-8 literals and splits command
 * texts into a status prompt and a short tip. LoadString is the single way into both maps, and
 * CommandPrompt and CommandTip cut its result at newlines. A namespace-scope initializer also
 * hands LoadString to the framework. Because the maps are function-local statics, a lookup made
 * during another file's static initialization still finds them built.
 */
#include "resources/strings.h"

#include <unordered_map>

#include "framework/StringTable.h"
#include "resources/ids.h"

namespace {

const std::unordered_map<int, const char*>& table() {
  // Command texts have the form "prompt\ntip", and the order of the two parts matters to
  // CommandPrompt and CommandTip. The plain numbers are ids::AFX_IDP_FILE_NONE plus a file error's
  // cause: 61856 + 2 = 61858 is the text for a file that was not found. Placeholders such as %1
  // are stored as they stand and come back unfilled.
  static const std::unordered_map<int, const char*> strings = {
      {ids::IDS_OLE_INIT_FAILED,
       "OLE の初期化に失敗しました。OLE ライブラリのバージョンが正しいことを確認してください。"},
      {ids::IDS_OPEN_FILTER, "画像ファイル(#IMGFILEEXTS)|#IMGFILEEXTS|すべてのファイル(*.*)|*||"},
      {ids::IDS_HOME_PAGE_FAILED,
       "ホームページを開けませんでした。ブラウザーで次のアドレスを開いてください。\n\n%1"},
      {ids::IDR_MAINFRAME, "Velmora\n\nVelmora\n\n\nKelvo.Document\nKelvo.Document"},
      {ids::IDS_APP_TITLE, "Velmora"},
      {ids::AFX_IDS_IDLEMESSAGE, "レディ"},
      {ids::AFX_IDS_UNTITLED, "無題"},
      {ids::AFX_IDP_FAILED_TO_OPEN_DOC, "ドキュメントを開くことに失敗しました。"},
      {61856, "エラーはありませんでした。"},
      {61857, "%1 へのアクセス中に不明なエラーが発生しました。"},
      {61858, "%1 が見つかりませんでした。"},
      {61859, "%1 に正しくないパスが含まれています。"},
      {61860, "開いているファイルが多すぎるため、%1 を開けませんでした。"},
      {61861, "%1 へのアクセスは拒否されました。"},
      {61862, "正しくないファイル ハンドルが %1 に関連付けられていました。"},
      {61863, "現在のディレクトリ %1 は削除できませんでした。"},
      {61864, "%1 を作成できませんでした。そのディレクトリはいっぱいです。"},
      {61865, "%1 のシークに失敗しました。"},
      {61866, "%1 へのアクセス中にハードウェア I/O エラーが報告されました。"},
      {61867, "%1 へのアクセス中に共有違反が発生しました。"},
      {61868, "%1 へのアクセス中にロック違反が発生しました。"},
      {61869, "%1 へのアクセス中にディスクがいっぱいになりました。"},
      {61870, "%1 の末尾以降にアクセスしようとしました。"},
      // Standard command strings.
      {ids::ID_FILE_NEW, "新規にファイルを作成\n新規ファイル"},
      {ids::ID_FILE_OPEN, "既存のファイルを開く\n開く"},
      {ids::ID_FILE_SAVE_AS, "作業中のファイルを新しい名前で保存\n名前をつけて保存"},
      {ids::ID_EDIT_COPY, "選択範囲をコピーしてクリップボードに保存\nコピー"},
      {ids::ID_EDIT_PASTE, "クリップボードの内容を挿入\n貼り付け"},
      {ids::ID_EDIT_UNDO, "直前に行った動作を元に戻す\n元に戻す"},
      {ids::ID_EDIT_REDO, "取り消した操作をやり直す\nやり直す"},
      {ids::ID_APP_ABOUT, "プログラム情報、バージョン、著作権を表示\nバージョン情報"},
      {ids::ID_APP_EXIT, "アプリケーションを終了し、ファイルの保存を指示\n終了"},
      // The program's own command strings.
      {ids::ID_DELETE_ALL_FRAMES, "引いた枠を全部消します。\n枠を全部消す"},
      {ids::ID_HOME_PAGE, "Velmoraのホームページを表示します。\nホームページ"},
      {ids::ID_MODE_RECTANGLE, "四角形の枠を作ります\n四角形モード"},
      {ids::ID_MODE_ELLIPSE, "楕円の枠を作ります\n楕円モード"},
      {ids::ID_BLUR_INSIDE, "枠の中をぼかします\n枠の中をぼかす"},
      {ids::ID_BLUR_OUTSIDE, "枠の外をぼかします\n枠の外をぼかす"},
      {ids::ID_FRAME_TO_RECTANGLE, "この枠を四角形に変更"},
      {ids::ID_FRAME_TO_ELLIPSE, "この枠を楕円に変更"},
      {ids::ID_FRAME_DELETE, "この枠を消す"},
      {ids::ID_DELETE_LAST_FRAME, "一番上の枠を消します\n枠を消す"},
      {ids::ID_ZOOM_IN, "表示を拡大します\n拡大"},
      {ids::ID_ZOOM_OUT, "表示を縮小します\n縮小"},
      {ids::ID_ZOOM_ACTUAL, "等倍で表示します\n等倍"},
      // Hiding styles: the hint says which ones are safe for text.
      {ids::ID_HIDE_BLUR, "枠で選んだ所をぼかして隠します。文字は読み戻されることがあります\nぼかしで隠す"},
      {ids::ID_HIDE_MOSAIC, "枠で選んだ所をモザイクで隠します。文字は読み戻されることがあります\nモザイクで隠す"},
      {ids::ID_HIDE_FILL, "枠で選んだ所を塗りつぶしの色で隠します。元の内容は残りません\n塗りつぶしで隠す"},
      {ids::ID_HIDE_SURROUNDINGS,
       "枠で選んだ所を周りの色でうめて隠します。元の内容は残りません\n周りの色でうめて隠す"},
      {ids::ID_FILL_COLOR, "塗りつぶしの色を選びます\n塗りつぶしの色"},
  };
  return strings;
}

// The framework finds its standard texts here, whichever part of the
// program comes first.
const bool kHandedToTheFramework = (AfxSetStringTable(&LoadString), true);

}  // namespace

// Finding what to hide.
static const std::unordered_map<int, const char*>& detectTable() {
  // The IDS_DETAIL_FIRST entries must follow the order of detect::Detail, since the offset picks
  // the name: 131 + 1 = 132 is the phone number. The ten offsets end at 140 and
  // IDS_DETECT_REVERSIBLE is 141, so an eleventh detail needs the later ids moved first. In
  // IDS_DETECT_RUNNING the second percent sign is literal text: filling %1 with 40 shows 40%.
  static const std::unordered_map<int, const char*> strings = {
      {ids::ID_DETECT_FACES, "写真の顔を探して楕円の枠で囲みます\n顔を探す"},
      {ids::ID_DETECT_TEXT, "文字を探して四角形の枠で囲みます\n文字を探す"},
      {ids::ID_DETECT_CODES, "QR コードとバーコードを探して四角形の枠で囲みます\nコードを探す"},
      {ids::ID_DETECT_ALL, "顔、文字、コードを探して枠で囲みます\nすべて探す"},
      {ids::ID_DETECT_CANCEL, "実行中の検出を中止します\n検出を中止"},
      {ids::ID_CHECK_HIDDEN,
       "ぼかし・モザイクの下に読み取れる文字が残っていないか確かめます\n隠し具合を確かめる"},
      {ids::IDS_DETECT_RUNNING, "検出中… %1%（Esc で中止）"},
      {ids::IDS_DETECT_FOUND, "%1 を見つけました"},
      {ids::IDS_DETECT_NONE, "見つかりませんでした"},
      {ids::IDS_DETECT_FACES, "顔 %1"},
      {ids::IDS_DETECT_TEXTS, "文字 %1"},
      {ids::IDS_DETECT_CODES, "コード %1"},
      {ids::IDS_DETECT_CANCELLED, "検出を中止しました"},
      {ids::IDS_DETECT_STALE, "検出の間に絵か枠が変わったため、見つけた枠は加えませんでした"},
      {ids::IDS_DETECT_NO_DATA,
       "検出に必要なデータが見つかりません。次のファイルを入れてください。\n\n%1"},
      {ids::IDS_CHECK_NONE, "文字を見つけた枠はありません"},
      {ids::IDS_CHECK_FOUND, "ぼかし・モザイクの下に文字が %1 個あります（塗りつぶしで確実に隠せます）"},
      {ids::ID_DETECT_PRIVATE,
       "メールアドレス、電話番号、カード番号などの個人情報を探して、その文字だけを枠で囲みます\n個人情報を探す"},
      {ids::ID_DETECT_WORDS, "個人情報として一緒に探す言葉（名前、地名など）を編集します\n隠す言葉"},
      {ids::ID_DETECT_OFFER_FILL, "隠し方を塗りつぶしに変えます\n塗りつぶしで隠す"},
      {ids::IDS_DETAIL_FIRST + 0, "メールアドレス %1"},
      {ids::IDS_DETAIL_FIRST + 1, "電話番号 %1"},
      {ids::IDS_DETAIL_FIRST + 2, "カード番号 %1"},
      {ids::IDS_DETAIL_FIRST + 3, "口座番号（IBAN） %1"},
      {ids::IDS_DETAIL_FIRST + 4, "IP アドレス %1"},
      {ids::IDS_DETAIL_FIRST + 5, "パスワード付きの URL %1"},
      {ids::IDS_DETAIL_FIRST + 6, "キー・トークン %1"},
      {ids::IDS_DETAIL_FIRST + 7, "郵便番号 %1"},
      {ids::IDS_DETAIL_FIRST + 8, "生年月日 %1"},
      {ids::IDS_DETAIL_FIRST + 9, "隠す言葉 %1"},
      {ids::IDS_DETECT_REVERSIBLE, "%1。ぼかし・モザイクの下の文字は読み戻されることがあります"},
      {ids::IDS_WORDS_TITLE, "隠す言葉"},
      {ids::IDS_WORDS_PROMPT,
       "個人情報を探すときに一緒に探す言葉を、1 行に 1 つずつ書いてください（名前、地名、プロジェクト名など）。"
       "大文字と小文字、読み違えやすい文字（0 と O、1 と l と I、5 と S、8 と B、rn と m）は区別しません。"},
      {ids::IDS_WORDS_SAVE_FAILED, "隠す言葉を保存できませんでした。\n\n%1"},
      {ids::IDS_CHECK_UNREAD,
       "ぼかし・モザイクの下に文字が %1 個、読めないが文字らしいものが %2 個あります（塗りつぶしで確実に隠せます）"},
      {ids::IDS_OFFER_FILL, "塗りつぶしで隠す"},
      {ids::IDS_CHECK_UNREAD_ONLY,
       "ぼかし・モザイクの下に、読めないが文字らしいものが %1 個あります（塗りつぶしで確実に隠せます）"},
  };
  return strings;
}

// Returns the raw text, newlines and placeholders included; filling in %1 and %2 is left to the
// caller.
QString LoadString(int id) {
  // Looping over pointers avoids copying the maps. The order counts: the first table holding the
  // id wins, and detectTable() is consulted when table() has no entry.
  for (const auto* strings : {&table(), &detectTable()}) {
    auto it = strings->find(id);
    // The literals hold Japanese text as UTF-8, so they are decoded explicitly instead of relying
    // on the locale. Each call makes a new QString.
    if (it != strings->end()) return QString::fromUtf8(it->second);
  }
  // An unknown id gives a null string rather than an error, and CommandPrompt and CommandTip then
  // come out empty too.
  return QString();
}

// Takes field 0, the text before the first newline: ID_FILE_OPEN gives "既存のファイルを開く". A text with
// no newline, such as that of ID_FRAME_DELETE, comes back whole.
QString CommandPrompt(int id) { return LoadString(id).section(QLatin1Char('\n'), 0, 0); }

// Takes field 1, the text between the first newline and the next or the end: ID_FILE_OPEN gives
// "開く". With no newline there is no such field and the result is empty, so ID_FRAME_DELETE has a
// prompt but no tip.
QString CommandTip(int id) { return LoadString(id).section(QLatin1Char('\n'), 1, 1); }
