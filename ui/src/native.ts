// The one module that touches the shell's bridge. Everything else receives a
// `Native` (or a `NativeWindow`) so tests can hand in their own. The types of
// the commands, the event and the window come from the contract (contract/page.json).

import type { Commands, DivisionId, Events, NativeWindow, Package, Progress } from "./contract.ts";

export type { DivisionId, NativeWindow, Package, Progress, WindowSize } from "./contract.ts";

/** What the page needs of the native side. */
export interface Native {
  previewPackage(division: DivisionId): Promise<Package>;
  installPackage(division: DivisionId, sha256: string): Promise<void>;
  /** Resolves with the function that ends the subscription. */
  onInstallProgress(handler: (progress: Progress) => void): Promise<() => void>;
  readonly window: NativeWindow;
}

/** The object the shell injects before the page's scripts run, typed by the contract. */
interface MorvexBridge {
  invoke<C extends keyof Commands>(
    command: C,
    args: Commands[C]["args"],
  ): Promise<Commands[C]["result"]>;
  listen<E extends keyof Events>(
    event: E,
    handler: (e: { event: E; payload: Events[E] }) => void,
  ): Promise<number>;
  unlisten(event: keyof Events, id: number): Promise<void>;
  window: NativeWindow;
}

declare global {
  interface Window {
    __MORVEX__?: MorvexBridge;
  }
}

function bridge(): MorvexBridge {
  const found = window.__MORVEX__;
  if (!found) throw new Error("The installer's host bridge is not available");
  return found;
}

// Runs a bridge operation so that a missing bridge also ends as a rejection.
function call<T>(operation: (b: MorvexBridge) => Promise<T>): Promise<T> {
  try {
    return Promise.resolve(operation(bridge()));
  } catch (error) {
    return Promise.reject(error);
  }
}

/** The text of a rejection: the native side rejects with strings, anything else is described. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return JSON.stringify(reason) ?? String(reason);
}

const bridgeWindow: NativeWindow = {
  get label() {
    return window.__MORVEX__?.window.label ?? "main";
  },
  close: () => call((b) => b.window.close()),
  minimize: () => call((b) => b.window.minimize()),
  toggleMaximize: () => call((b) => b.window.toggleMaximize()),
  startDragging: () => call((b) => b.window.startDragging()),
  setFullscreen: (on) => call((b) => b.window.setFullscreen(on)),
  isFullscreen: () => call((b) => b.window.isFullscreen()),
  isMaximized: () => call((b) => b.window.isMaximized()),
  onResized: (handler) => call((b) => b.window.onResized(handler)),
};

/** The native side as the shell's bridge offers it. */
export const native: Native = {
  previewPackage: (division) => call((b) => b.invoke("preview_package", { division })),
  installPackage: (division, sha256) =>
    call((b) => b.invoke("install_package", { division, sha256 })),
  onInstallProgress: (handler) =>
    call(async (b) => {
      const event = "install-progress";
      const id = await b.listen(event, (e) => handler(e.payload));
      return () => {
        b.unlisten(event, id).catch(() => undefined);
      };
    }),
  window: bridgeWindow,
};
