// Where the prepared page, the harness and the artifacts live (set by CTest).
import { mkdir } from "node:fs/promises";
import { resolve } from "node:path";

function required(name) {
  const value = process.env[name];
  if (!value)
    throw new Error(`${name} is not set; run the page tests through CTest (label "page")`);
  return resolve(value);
}

export const pageDist = required("MORVEX_PAGE_DIST");
export const harnessDist = required("MORVEX_PAGE_HARNESS");
export const screenshotDir = required("MORVEX_PAGE_SCREENSHOTS");
await mkdir(screenshotDir, { recursive: true });
