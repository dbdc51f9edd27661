// A static server for the built page on loopback, answering like the shell:
// the page's files with their types and the page's content security policy,
// the document for any other path, and extra documents that a test adds.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";

export const contentSecurityPolicy =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "connect-src 'none'; object-src 'none'; base-uri 'none'";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

// The file for a request path under one of the mounted folders, or null.
async function mountedFile(mounts, path) {
  for (const [prefix, folder] of Object.entries(mounts)) {
    if (!path.startsWith(prefix)) continue;
    const file = normalize(join(folder, path.slice(prefix.length)));
    if (!file.startsWith(normalize(folder) + sep)) return null;
    const body = await readFile(file).catch(() => null);
    if (body) return { body, type: types[extname(file)] ?? "application/octet-stream" };
  }
  return null;
}

/**
 * Serves `mounts` (path prefix to folder; "/" holds the page), plus `documents`
 * (path to HTML text) that tests add. Resolves with { url, close }.
 */
export async function serve(mounts, documents = {}) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    let body;
    let type = types[".html"];
    if (Object.hasOwn(documents, path)) {
      body = documents[path];
    } else {
      const found = await mountedFile(mounts, path);
      if (found) ({ body, type } = found);
      else body = await readFile(join(mounts["/"], "index.html"));
    }
    response.writeHead(200, {
      "Content-Type": type,
      "Content-Security-Policy": contentSecurityPolicy,
      "X-Content-Type-Options": "nosniff",
      "Cache-Control": "no-store",
    });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
