import { divisions } from "./divisions.ts";
import { rejectionText, type DivisionId, type Native, type Package } from "./native.ts";
import { rowView } from "./rules.ts";
import {
  initialState,
  isInstalling,
  pending,
  type Catalog,
  type CatalogRecord,
  type PageState,
} from "./state.ts";

type Listener = (state: PageState) => void;

/**
 * Owns the page state and the work that changes it: catalog loads, the
 * install run and the progress subscription. The view only reads the state
 * and forwards the user's actions.
 */
export class PageController {
  #state: PageState = initialState;
  readonly #listeners = new Set<Listener>();
  readonly #native: Native;
  #currentLoad = 0;
  #tornDown = false;
  #stopProgress: (() => void) | null = null;

  constructor(native: Native) {
    this.#native = native;
  }

  get state(): PageState {
    return this.#state;
  }

  subscribe(listener: Listener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Subscribes to progress and starts the first load; returns the tear-down. */
  start(): () => void {
    this.#native
      .onInstallProgress((progress) => {
        if (!this.#tornDown) this.#update({ lastProgress: progress });
      })
      .then(
        (stop) => {
          if (this.#tornDown) stop();
          else this.#stopProgress = stop;
        },
        // Installs still run without it; the activity line then stays indeterminate.
        (error: unknown) => console.error("Progress subscription failed", error),
      );
    void this.loadCatalog();
    return () => {
      this.#tornDown = true;
      this.#stopProgress?.();
      this.#stopProgress = null;
    };
  }

  toggle(id: DivisionId, ticked: boolean): void {
    const division = divisions.find((d) => d.id === id);
    if (!division || rowView(this.#state, division).checkbox?.disabled !== false) return;
    const others = this.#state.selectedIds.filter((selected) => selected !== id);
    this.#update({ selectedIds: ticked ? [...others, id] : others });
  }

  refresh(): void {
    if (isInstalling(this.#state)) return;
    this.#update({ refreshCount: this.#state.refreshCount + 1 });
    void this.loadCatalog();
  }

  async loadCatalog(): Promise<void> {
    const load = ++this.#currentLoad;
    this.#update({ loading: true, installError: "" });
    const outcomes = await Promise.all(
      divisions.map((division) =>
        this.#native.previewPackage(division.id).then(
          (entry: Package): CatalogRecord => ({ entry }),
          (reason: unknown): CatalogRecord => ({ error: rejectionText(reason) }),
        ),
      ),
    );
    if (load !== this.#currentLoad) return;
    const previous = this.#state.catalog;
    const catalog: Catalog = {};
    divisions.forEach((division, index) => {
      const record: CatalogRecord = { ...outcomes[index] };
      if (previous[division.id]?.installed) record.installed = true;
      catalog[division.id] = record;
    });
    this.#update({ catalog, loading: false });
  }

  async installSelected(): Promise<void> {
    const state = this.#state;
    if (state.finished || state.loading || isInstalling(state)) return;
    const run = pending(state).map((division) => ({
      division,
      sha256: state.catalog[division.id]?.entry?.sha256 ?? "",
    }));
    if (run.length === 0) return;
    this.#update({ installError: "" });
    for (const { division, sha256 } of run) {
      this.#update({ installingName: division.name, lastProgress: null });
      try {
        await this.#native.installPackage(division.id, sha256);
      } catch (reason) {
        this.#update({
          installError: `${division.name} could not be installed. ${rejectionText(reason)}`,
          installingName: "",
        });
        return;
      }
      const catalog = this.#state.catalog;
      this.#update({
        catalog: { ...catalog, [division.id]: { ...catalog[division.id], installed: true } },
      });
    }
    this.#update({ installingName: "", finished: true });
  }

  /** Asks the native side to close the window; the outcome is not reported. */
  done(): void {
    this.#native.window.close().catch(() => undefined);
  }

  #update(change: Partial<PageState>): void {
    this.#state = { ...this.#state, ...change };
    for (const listener of this.#listeners) listener(this.#state);
  }
}
