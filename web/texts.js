"use strict";
// Every text the page shows, in each of its languages: one table a
// language, key for key. The program's own lines are not here: they stand
// as the program writes them.
//
// A text is a string. {name} in it stands for a parameter: a number given
// for it is written as the language writes numbers, a text given for it
// ({ key, params }) is put in the same language, and anything else is put
// as it is, never read again for marks. In a text that takes no parameter,
// `…` marks what the page shows as code.
//
// To add a text: give it a key in every table, with the same parameters,
// and show it with data-text="key" (data-text-placeholder,
// data-text-aria-label for those attributes) or from app.js by its key.
(function (scope) {
  const en = {
    // The page's own elements (index.html)
    title: "KAV Customizer 1.32",
    intro: "Changes the built-in settings of `KAV.EXE` version 1.32 in the file you choose, " +
      "here in your browser: the file leaves this page only as the download you ask for.",
    languages: "Language",
    chooseFile: "Choose or drop a `KAV.EXE`, or a disk image that holds one",
    inImage: "`KAV.EXE` in the image",
    beforeCaption: "What the file is set to",
    treeLines: "Tree lines",
    treeLeave: "leave as they are",
    treeAscii: "any machine",
    treeIbm: "IBM PC and compatibles, English DOS",
    treeJis: "Japanese DOS/V",
    treeNec: "NEC PC-9801 and PC-9821",
    treeOasys: "OASYS machines",
    previewNec: "(NEC codes)",
    previewOasys: "(OASYS codes)",
    screen: "Screen",
    screenHint: "3 to 255; decimal, or hexadecimal after $. Empty leaves the value as it is.",
    columns: "Columns",
    rows: "Available rows",
    leave: "leave",
    pathSeparator: "Path separator",
    separatorSlash: "`/` paths, `-` switches",
    separatorBackslash: "`\\` paths, `/` switches",
    switches: "Switches",
    lowercase: "flip lower-case letters",
    unpacked: "flip unpacked names",
    customize: "Customize",
    command: "The command:",
    lineCaption: "What the customizer said",
    afterCaption: "What the file is set to now",
    note: "A downloaded file carries today's date, not the old date stamp of your `KAV.EXE`: " +
      "a browser cannot set it. The command-line programs (`zedezuv` on a POSIX host, " +
      "`ZEDEZUV.EXE` under DOS) customize the file in place and keep its stamp. In a downloaded " +
      "disk image, the `KAV.EXE` inside keeps its DOS date, since only its settings change.",

    // The file chosen (app.js)
    noFile: "No file chosen yet.",
    reading: "Reading {name} …",
    unreadable: "The browser could not read {name} ({error}). Nothing is chosen now: choose the file again.",
    chosenReady: "{name}, {size} bytes: this file will be customized.",
    chosenWrong: "{name}: {meaning}{image}",
    // A disk image (app.js)
    imageHoldsNone: " As a disk image it holds no KAV.EXE 1.32.",
    notAnImage: " Nor can it be read as a disk image, for the reason below.",
    imageOfOne: "{name}, a disk image of {size} bytes, holds one KAV.EXE 1.32.",
    imageOfMany: "{name}, a disk image of {size} bytes, holds {count} KAV.EXE 1.32 files: pick the one to customize.",
    imageTarget: "volume {volume}, {path}: {lines}, {columns} columns, {rows} rows",
    noBuiltInSet: "none of the built-in sets",
    pickReading: "Reading {path} in {name} …",
    pickReady: "{name}, volume {volume}, {path}: this file in the image will be customized.",
    pickWrong: "{name}, volume {volume}, {path}: {meaning}",
    pickNotNamed: "{name}, volume {volume}, {path}: a command line cannot name this file: {reason}.",
    // The run (app.js)
    notRunMarkedField: "Nothing was run: mend the marked field first.",
    notRun: "Nothing was run: {reason}.",
    download: "Download the customized {name}",

    // Why a number field is refused (words.js, screenValue)
    noBlanks: "No blanks: one number only.",
    atMostCharacters: "At most {most} characters.",
    notANumber: "A number: decimal, or hexadecimal after $.",
    outOfRange: "From 3 to 255.",
    // Why a command tail is refused (words.js, commandTail)
    tailBadWord: "a word is empty or holds a blank or a control character",
    tailBadPath: "the last word must be a path of 1 to {room} bytes",
    tailTooLong: "the words take {taken} bytes, more than {room}",
    // What the program's line means (words.js, meaning)
    customized: "Customized: the download holds the new settings. Keep your old file, and put the download in its place.",
    customizedImage: "Customized: the downloaded image holds the new settings, and the KAV.EXE inside keeps its " +
      "DOS date. The download replaces your old image only when you put it in its place: keep the old one until then.",
    abnormalSize: "This file has {size} bytes, so it cannot be customized: the file must be exactly " +
      "{targetSize} bytes, the KAV.EXE of version 1.32.",
    unknownVersion: "This file has the {targetSize} bytes of KAV.EXE 1.32, but its version text is not 1.32, " +
      "so it cannot be customized: it is another file, or a changed one. Choose the KAV.EXE of version 1.32.",
    writeFailed: "The customizer could not write the file and changed nothing. Try again.",
    notFound: "The customizer could not open the file. Choose it again.",
    notTaken: "The customizer did not take these settings and changed nothing.",
  };

  const ja = {
    title: "KAV Customizer 1.32 — KAV.EXE の設定の書き換え",
    intro: "選んだ `KAV.EXE`（バージョン 1.32）に組み込まれた設定を、このブラウザの中で書き換えます。" +
      "ファイルがこのページの外に出るのは、ご自分で求めたダウンロードのときだけです。",
    languages: "表示言語",
    chooseFile: "`KAV.EXE`、またはそれを含むディスクイメージを選択またはドロップ",
    inImage: "イメージの中の `KAV.EXE`",
    beforeCaption: "ファイルの今の設定",
    treeLines: "罫線",
    treeLeave: "変更しない",
    treeAscii: "どの機種でも",
    treeIbm: "IBM PC と互換機、英語 DOS",
    treeJis: "日本語 DOS/V",
    treeNec: "NEC PC-9801、PC-9821",
    treeOasys: "OASYS の機種",
    previewNec: "（NEC コード）",
    previewOasys: "（OASYS コード）",
    screen: "画面",
    screenHint: "3 から 255 まで。10 進数か、$ の後に 16 進数で書きます。空欄のままなら値を変更しません。",
    columns: "画面の桁数",
    rows: "使える行数",
    leave: "変更しない",
    pathSeparator: "パス区切り文字",
    separatorSlash: "パスは `/`、スイッチは `-`",
    separatorBackslash: "パスは `\\`、スイッチは `/`",
    switches: "スイッチ",
    lowercase: "小文字スイッチを切り替える",
    unpacked: "非圧縮名スイッチを切り替える",
    customize: "書き換える",
    command: "実行するコマンド：",
    lineCaption: "カスタマイザーの出力",
    afterCaption: "書き換え後のファイルの設定",
    note: "ダウンロードしたファイルの日付は、元の `KAV.EXE` の日付ではなく、今日の日付になります。" +
      "ブラウザには日付を設定できないためです。コマンドライン版（POSIX ホストでは `zedezuv`、" +
      "DOS では `ZEDEZUV.EXE`）はファイルをその場で書き換え、日付もそのまま残します。" +
      "ダウンロードしたディスクイメージの中の `KAV.EXE` は、設定だけが変わるので、DOS の日付をそのまま保ちます。",

    noFile: "まだファイルが選ばれていません。",
    reading: "{name} を読み込んでいます…",
    unreadable: "ブラウザが {name} を読み込めませんでした（{error}）。今はファイルが選ばれていません。" +
      "もう一度ファイルを選んでください。",
    chosenReady: "{name}（{size} バイト）：このファイルを書き換えます。",
    chosenWrong: "{name}：{meaning}{image}",
    imageHoldsNone: "ディスクイメージとして読むと、KAV.EXE 1.32 は入っていません。",
    notAnImage: "ディスクイメージとしても読めません。理由は下のとおりです。",
    imageOfOne: "{name}（{size} バイトのディスクイメージ）には KAV.EXE 1.32 が一つあります。",
    imageOfMany: "{name}（{size} バイトのディスクイメージ）には KAV.EXE 1.32 が {count} 個あります。" +
      "書き換えるものを選んでください。",
    imageTarget: "ボリューム {volume}、{path}：{lines}、{columns} 桁、{rows} 行",
    noBuiltInSet: "組み込みのどの罫線セットでもない",
    pickReading: "{name} の {path} を読み込んでいます…",
    pickReady: "{name}、ボリューム {volume}、{path}：イメージの中のこのファイルを書き換えます。",
    pickWrong: "{name}、ボリューム {volume}、{path}：{meaning}",
    pickNotNamed: "{name}、ボリューム {volume}、{path}：このファイルはコマンドラインで指定できません。{reason}",
    notRunMarkedField: "何も実行していません。先に印の付いた欄を直してください。",
    notRun: "何も実行していません。{reason}",
    download: "書き換えた {name} をダウンロード",

    noBlanks: "空白は入れられません。数は一つだけです。",
    atMostCharacters: "{most} 文字までです。",
    notANumber: "数を入れてください。10 進数か、$ の後に 16 進数です。",
    outOfRange: "3 から 255 までです。",
    tailBadWord: "空の語か、空白や制御文字を含む語があります。",
    tailBadPath: "最後の語は 1 から {room} バイトのパスでなければなりません。",
    tailTooLong: "語の合計が {taken} バイトになり、{room} バイトを超えています。",
    customized: "書き換えました。ダウンロードしたファイルに新しい設定が入っています。" +
      "元のファイルは残しておき、ダウンロードしたファイルをその場所に置いてください。",
    customizedImage: "書き換えました。ダウンロードしたディスクイメージに新しい設定が入っていて、中の KAV.EXE は " +
      "DOS の日付をそのまま保っています。ダウンロードしたイメージが元のイメージと置き換わるのは、" +
      "ご自分でそれを元の場所に置いたときだけです。それまでは元のイメージを残しておいてください。",
    abnormalSize: "このファイルは {size} バイトなので、書き換えられません。ファイルはちょうど " +
      "{targetSize} バイト、つまりバージョン 1.32 の KAV.EXE でなければなりません。",
    unknownVersion: "このファイルは KAV.EXE 1.32 と同じ {targetSize} バイトですが、バージョンの文字列が " +
      "1.32 ではないため、書き換えられません。別のファイルか、手を加えられたファイルです。" +
      "バージョン 1.32 の KAV.EXE を選んでください。",
    writeFailed: "ファイルに書き込めなかったため、何も変更していません。もう一度お試しください。",
    notFound: "ファイルを開けませんでした。もう一度ファイルを選んでください。",
    notTaken: "この設定は受け付けられなかったため、何も変更していません。",
  };

  const texts = { en, ja };
  // How each language writes a number: English as before, 12,272.
  const numberLocales = { en: "en-US", ja: "ja-JP" };

  // The text of the key in the language, its parameters put in.
  function format(language, key, params = {}) {
    const text = texts[language][key];
    if (typeof text !== "string") throw new Error(`no text "${key}" in "${language}"`);
    return text.replace(/\{(\w+)\}/g, (_, name) => {
      const value = params[name];
      if (typeof value === "number") return value.toLocaleString(numberLocales[language]);
      if (value && typeof value === "object") return format(language, value.key, value.params);
      return String(value);
    });
  }

  // The page's language for the browser's list of preferred ones: the first
  // whose primary subtag the page has a table for, else English.
  function languageOf(preferred) {
    for (const tag of preferred) {
      const primary = String(tag || "").split("-")[0].toLowerCase();
      if (Object.hasOwn(texts, primary)) return primary;
    }
    return "en";
  }

  scope.KavTexts = { texts, format, languageOf };
})(typeof module === "object" ? module.exports : window);
