import { describe, expect, it } from "vitest";
import { captionLabels, chooseLanguage, isMacPlatform } from "../src/captionLabels.ts";

describe("chooseLanguage", () => {
  it.each([
    ["en", "de-AT", "en"],
    ["", "de-AT", "de"],
    ["", "zh-CN", "zh"],
    ["", "fa-IR", "fa"],
    ["", "ar", "ar"],
    ["", "pt-BR", "en"],
    ["", "DE", "en"],
    ["DE-de", "de-DE", "en"],
    ["de-CH", "en-US", "de"],
    ["", "", "en"],
    ["", "constructor", "en"],
  ])("document %j with browser %j uses %s", (documentLanguage, browserLanguage, row) => {
    expect(chooseLanguage(documentLanguage, browserLanguage)).toBe(row);
  });
});

describe("captionLabels", () => {
  it("has six labels for each language", () => {
    for (const row of Object.values(captionLabels)) expect(row).toHaveLength(6);
  });

  it("keeps the zero-width non-joiner in the Persian full-screen labels", () => {
    expect(captionLabels["fa"]?.[4]).toBe("تمام\u200Cصفحه");
    expect(captionLabels["fa"]?.[5]).toBe("خروج از تمام\u200Cصفحه");
  });
});

describe("isMacPlatform", () => {
  it.each([
    ["MacIntel", true],
    ["Macintosh", true],
    ["Win32", false],
    ["Linux x86_64", false],
    ["macOS", false],
    ["", false],
  ])("%j gives the Mac look: %s", (platform, mac) => {
    expect(isMacPlatform(platform)).toBe(mac);
  });
});
