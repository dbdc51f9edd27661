// What the view shows, as functions of the page state alone.
import type { Division } from "./divisions.ts";
import { divisions } from "./divisions.ts";
import { formatMegabytes } from "./format.ts";
import { isInstalling, pending, pendingBytes, type PageState } from "./state.ts";

export interface RowView {
  className: "choice" | "choice selected";
  sizeText: string;
  /** Absent once the run has finished. */
  checkbox: { checked: boolean; disabled: boolean } | null;
}

export function rowView(state: PageState, division: Division): RowView {
  const record = state.catalog[division.id];
  const selected = state.selectedIds.includes(division.id);
  let sizeText: string;
  if (record?.installed) sizeText = "Installed";
  else if (state.loading) sizeText = "Checking…";
  else if (record?.entry) sizeText = formatMegabytes(record.entry.bytes);
  else sizeText = "Unavailable";
  return {
    className: selected && !state.finished ? "choice selected" : "choice",
    sizeText,
    checkbox: state.finished
      ? null
      : {
          checked: record?.installed === true || selected,
          disabled:
            isInstalling(state) || state.loading || !record?.entry || record.installed === true,
        },
  };
}

export function catalogNotice(state: PageState): string | null {
  if (isInstalling(state) || state.loading || state.finished) return null;
  const failed = divisions.filter(
    (division) => state.catalog[division.id]?.error !== undefined,
  ).length;
  if (failed === 0) return null;
  return failed === divisions.length
    ? "The package catalog is unavailable. Check your connection and try again."
    : "Some packages are currently unavailable.";
}

export interface ActivityView {
  text: string;
  max: number;
  /** Null while the bar is indeterminate. */
  value: number | null;
}

export function activity(state: PageState): ActivityView | null {
  if (!isInstalling(state)) return null;
  const progress = state.lastProgress;
  const installingPhase = progress?.phase === "installing";
  return {
    text: `${installingPhase ? "Installing" : "Downloading"} ${state.installingName}`,
    max: progress && progress.total !== 0 ? progress.total : 1,
    value: progress?.phase === "downloading" ? progress.received : null,
  };
}

export interface FooterView {
  text: string;
  button: string;
  disabled: boolean;
}

export function footer(state: PageState): FooterView {
  if (state.finished) return { text: "Installation complete", button: "Done", disabled: false };
  const waiting = pending(state);
  const installing = isInstalling(state);
  return {
    text:
      waiting.length > 0
        ? `${formatMegabytes(pendingBytes(state))} download`
        : "Select at least one app",
    button: installing ? "Installing…" : "Install selected apps",
    disabled: waiting.length === 0 || installing || state.loading,
  };
}

export function headline(state: PageState): { title: string; intro: string } {
  return state.finished
    ? {
        title: "Your apps are ready",
        intro: "Open a workspace from your applications and sign in with your Morvex account.",
      }
    : {
        title: "Choose your apps",
        intro:
          "Morvex downloads the apps you select. You can run this installer again to add another workspace.",
      };
}
