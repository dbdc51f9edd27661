import {
  CLOSE,
  ENTER_FULL_SCREEN,
  EXIT_FULL_SCREEN,
  MAXIMIZE,
  MINIMIZE,
  RESTORE,
  captionLabels,
  chooseLanguage,
  isMacPlatform,
  type CaptionLabelRow,
} from "./captionLabels.ts";
import type { NativeWindow } from "./native.ts";

/** The shell moves the window on presses on an element carrying this attribute. */
const DRAG_REGION_ATTRIBUTE = "data-morvex-drag-region";

type Action = "close" | "minimize" | "maximize";

function logFailure(error: unknown): void {
  console.error("Window control failed", error);
}

// The shell's unsubscribe may answer with a promise; its failure is logged too.
function endSubscription(stop: () => unknown): void {
  try {
    Promise.resolve(stop()).catch(logFailure);
  } catch (error) {
    logFailure(error);
  }
}

/**
 * Builds the window caption bar as the last child of `container` and keeps its
 * maximize button in step with the window. Returns the tear-down function.
 */
export function mountCaptionBar(
  container: HTMLElement,
  win: NativeWindow,
  title: string,
): () => void {
  const mac = isMacPlatform(navigator.platform);
  const labels: CaptionLabelRow =
    captionLabels[chooseLanguage(document.documentElement.lang, navigator.language)] ??
    captionLabels["en"]!;
  let tornDown = false;
  let unsubscribe: (() => void) | null = null;

  const bar = document.createElement("div");
  bar.className = `morvex-caption ${mac ? "morvex-caption-mac" : "morvex-caption-win"}`;
  bar.dir = "ltr";
  bar.setAttribute(DRAG_REGION_ATTRIBUTE, "");

  const titleElement = document.createElement("span");
  titleElement.className = "morvex-caption-title";
  titleElement.textContent = title;

  const controls = document.createElement("div");
  controls.className = "morvex-caption-controls";

  const makeButton = (action: Action, label: string): HTMLButtonElement => {
    const button = document.createElement("button");
    button.type = "button";
    button.dataset["action"] = action;
    button.title = label;
    button.setAttribute("aria-label", label);
    return button;
  };

  const closeButton = makeButton("close", labels[CLOSE]);
  const minimizeButton = makeButton("minimize", labels[MINIMIZE]);
  const maximizeButton = makeButton("maximize", labels[mac ? ENTER_FULL_SCREEN : MAXIMIZE]);

  const refreshMaximizeButton = async (): Promise<void> => {
    let yes: boolean;
    try {
      yes = mac ? await win.isFullscreen() : await win.isMaximized();
    } catch (error) {
      logFailure(error);
      return;
    }
    if (tornDown) return;
    const label = mac
      ? labels[yes ? EXIT_FULL_SCREEN : ENTER_FULL_SCREEN]
      : labels[yes ? RESTORE : MAXIMIZE];
    maximizeButton.dataset["action"] = yes ? "restore" : "maximize";
    maximizeButton.title = label;
    maximizeButton.setAttribute("aria-label", label);
  };

  closeButton.addEventListener("click", () => {
    win.close().catch(logFailure);
  });
  minimizeButton.addEventListener("click", () => {
    win.minimize().catch(logFailure);
  });
  maximizeButton.addEventListener("click", (event) => {
    const change = async (): Promise<void> => {
      if (mac && !event.altKey) await win.setFullscreen(!(await win.isFullscreen()));
      else await win.toggleMaximize();
    };
    change().then(refreshMaximizeButton, logFailure);
  });

  controls.append(
    ...(mac
      ? [closeButton, minimizeButton, maximizeButton]
      : [minimizeButton, maximizeButton, closeButton]),
  );
  bar.append(titleElement, controls);
  container.append(bar);

  void refreshMaximizeButton();
  win
    .onResized(() => void refreshMaximizeButton())
    .then((stop) => {
      if (tornDown) endSubscription(stop);
      else unsubscribe = stop;
    }, logFailure);

  return () => {
    tornDown = true;
    if (unsubscribe) endSubscription(unsubscribe);
    unsubscribe = null;
    bar.remove();
  };
}
