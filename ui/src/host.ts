// The one module that touches the shell's bridge. Everything else receives a
// `Host` (or a `HostWindow`) so tests can hand in their own.

export type DivisionId = "fabrication" | "construction" | "robotics";

/** The signed release entry that `preview_package` answers with. */
export interface Package {
  division: string;
  target: string;
  version: string;
  bytes: number;
  sha256: string;
}

/** The payload of `install-progress`. */
export interface Progress {
  division: string;
  phase: "downloading" | "installing";
  received: number;
  total: number;
}

export interface WindowSize {
  width: number;
  height: number;
}

/** The operations the page may ask of its own window. */
export interface HostWindow {
  readonly label: string;
  close(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  startDragging(): Promise<void>;
  setFullscreen(on: boolean): Promise<void>;
  isFullscreen(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  /** Resolves with the function that ends the subscription. */
  onResized(handler: (size: WindowSize) => void): Promise<() => void>;
}

/** What the page needs of the host. */
export interface Host {
  previewPackage(division: DivisionId): Promise<Package>;
  installPackage(division: DivisionId, sha256: string): Promise<void>;
  /** Resolves with the function that ends the subscription. */
  onInstallProgress(handler: (progress: Progress) => void): Promise<() => void>;
  readonly window: HostWindow;
}

interface BridgeEvent {
  event: string;
  payload: unknown;
}

/** The object the shell injects before the page's scripts run. */
interface MorvexBridge {
  invoke(command: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  window: {
    label: string;
    close(): Promise<void>;
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    startDragging(): Promise<void>;
    setFullscreen(on: boolean): Promise<void>;
    isFullscreen(): Promise<boolean>;
    isMaximized(): Promise<boolean>;
    onResized(handler: (size: WindowSize) => void): Promise<() => void>;
  };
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

/** The text of a rejection: the host rejects with strings, anything else is described. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return JSON.stringify(reason) ?? String(reason);
}

const bridgeWindow: HostWindow = {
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

/** The host as the shell's bridge offers it. */
export const host: Host = {
  previewPackage: (division) =>
    call((b) => b.invoke("preview_package", { division })) as Promise<Package>,
  installPackage: (division, sha256) =>
    call((b) => b.invoke("install_package", { division, sha256 })).then(() => undefined),
  onInstallProgress: (handler) =>
    call(async (b) => {
      const event = "install-progress";
      const id = await b.listen(event, (e) => handler(e.payload as Progress));
      return () => {
        b.unlisten(event, id).catch(() => undefined);
      };
    }),
  window: bridgeWindow,
};
