// node viewer/serve.js [PORT]: serves the repository read-only on 127.0.0.1, so that the viewer page
// reaches the package (web/), its WebAssembly and the shipped model (data/). Prints the page's address.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
  '.obj': 'text/plain', '.mtl': 'text/plain', '.json': 'application/json' };

export function serve(port = 0) {
  const server = http.createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(root, path.normalize(wanted), wanted.endsWith('/') ? 'index.html' : '');
    const inside = file === root || file.startsWith(root + path.sep);
    fs.stat(file, (error, status) => {
      if (!inside || error || !status.isFile() || request.method !== 'GET') {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
      fs.createReadStream(file).pipe(response);
    });
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = await serve(Number(process.argv[2] ?? 8080));
  console.log(`The viewer: http://127.0.0.1:${server.address().port}/web/viewer/`);
}
