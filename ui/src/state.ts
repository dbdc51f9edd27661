import { divisions, type Division } from "./divisions.ts";
import type { DivisionId, Package, Progress } from "./native.ts";

/** One division's outcome of the latest catalog load. */
export interface CatalogRecord {
  entry?: Package;
  /** Why the preview failed; never shown, only tested for. */
  error?: string;
  /** Installed by this page since it was opened; survives every reload. */
  installed?: true;
}

export type Catalog = Partial<Record<DivisionId, CatalogRecord>>;

export interface PageState {
  catalog: Catalog;
  selectedIds: readonly DivisionId[];
  /** The name of the division being installed; empty when no install runs. */
  installingName: string;
  lastProgress: Progress | null;
  installError: string;
  finished: boolean;
  refreshCount: number;
  loading: boolean;
}

export const initialState: PageState = {
  catalog: {},
  selectedIds: [],
  installingName: "",
  lastProgress: null,
  installError: "",
  finished: false,
  refreshCount: 0,
  loading: true,
};

export function isInstalling(state: PageState): boolean {
  return state.installingName !== "";
}

/** The ticked divisions that can still be installed, in table order. */
export function pending(state: PageState): Division[] {
  return divisions.filter((division) => {
    const record = state.catalog[division.id];
    return (
      state.selectedIds.includes(division.id) && record?.entry !== undefined && !record.installed
    );
  });
}

export function pendingBytes(state: PageState): number {
  return pending(state).reduce(
    (sum, division) => sum + (state.catalog[division.id]?.entry?.bytes ?? 0),
    0,
  );
}
