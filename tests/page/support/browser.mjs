// Starts Debian's Chromium through playwright-core (installed with the page's
// own dependencies, in the build folder's copy of ui/ that MORVEX_PAGE_PACKAGE
// names) and opens pages with the fake bridge in place.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = join(here, "..", "..", "..");
export const pagePackage = process.env.MORVEX_PAGE_PACKAGE ?? join(repoRoot, "ui", "package.json");
const requireFromUi = createRequire(pagePackage);
const { chromium } = requireFromUi("playwright-core");

const fakeBridgeSource = await readFile(join(here, "fake-bridge.js"), "utf8");

/** The window's client size at creation. */
export const windowSize = { width: 640, height: 610 };

// Playwright gives every launch a fresh temporary profile of its own.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.MORVEX_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return { browser, close: () => browser.close() };
}

/**
 * A fresh context and page with the fake bridge installed before any script.
 * `options`: { platform, holdResizedSubscription, refuseListen, colorScheme, locale }.
 */
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({
    viewport: windowSize,
    colorScheme: options.colorScheme ?? "light",
    locale: options.locale ?? "en-US",
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  const bridgeOptions = {
    platform: options.platform,
    holdResizedSubscription: options.holdResizedSubscription,
    refuseListen: options.refuseListen,
  };
  await page.addInitScript({
    content: `${fakeBridgeSource}\ninstallFakeBridge(${JSON.stringify(bridgeOptions)});`,
  });
  await page.goto(url);
  return { page, context, errors };
}
