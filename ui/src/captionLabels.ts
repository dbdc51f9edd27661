/**
 * Caption control labels by primary language subtag, in a fixed order:
 * minimize, maximize, restore, close, enter full screen, exit full screen.
 * The Persian full-screen labels keep their zero-width non-joiner (U+200C).
 */
export type CaptionLabelRow = readonly [string, string, string, string, string, string];

export const captionLabels: Readonly<Record<string, CaptionLabelRow>> = {
  en: ["Minimize", "Maximize", "Restore", "Close", "Enter full screen", "Exit full screen"],
  fa: [
    "کمینه کردن",
    "بیشینه کردن",
    "بازگرداندن اندازه",
    "بستن",
    "تمام\u200Cصفحه",
    "خروج از تمام\u200Cصفحه",
  ],
  ar: ["تصغير", "تكبير", "استعادة الحجم", "إغلاق", "ملء الشاشة", "إنهاء ملء الشاشة"],
  de: ["Minimieren", "Maximieren", "Wiederherstellen", "Schließen", "Vollbild", "Vollbild beenden"],
  zh: ["最小化", "最大化", "还原", "关闭", "进入全屏", "退出全屏"],
};

export const MINIMIZE = 0;
export const MAXIMIZE = 1;
export const RESTORE = 2;
export const CLOSE = 3;
export const ENTER_FULL_SCREEN = 4;
export const EXIT_FULL_SCREEN = 5;

/**
 * The table row for a document language, or for the browser's language when
 * the document declares none. Only the primary subtag counts, matched exactly.
 */
export function chooseLanguage(documentLanguage: string, browserLanguage: string): string {
  const primary = (documentLanguage || browserLanguage).split("-")[0] ?? "";
  return Object.hasOwn(captionLabels, primary) ? primary : "en";
}

/** The Mac look goes with a platform string that names the Mac. */
export function isMacPlatform(platform: string): boolean {
  return platform.includes("Mac");
}
