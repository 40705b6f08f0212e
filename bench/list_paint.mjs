// Time from the "requests_list" reply reaching the page to the painted
// new-jobs list, for 1,000 requests of which 200 sit in 40 delivery clusters,
// in Debian's Chromium (headless) at the window's default size. The page is
// the built one; a small stand-in for the native side answers the commands
// and holds the list back until the clock starts; the clock stops once the
// cards the page renders at once are painted (list_clock.js, shared with
// list_window.sh in the real window). Medians over several loads.
// A benchmark, not a test.
//
// Usage: node bench/list_paint.mjs [page dir] [runs]
//   page dir: a built page (default web/dist-e2e/page: `cd web && npm run test:browser`,
//   or `BRV_WEB_OUT_DIR=dist-e2e/page npx vite build`)
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const require = createRequire(join(here, '..', 'web', 'package.json'));
const { chromium } = require('playwright-core');

const pageDir = resolve(process.argv[2] || join(here, '..', 'web', 'dist-e2e', 'page'));
const runs = Number(process.argv[3] || 9);
const TOTAL = 1000;
const CLUSTERS = 40;
const PER_CLUSTER = 5; // 200 requests in clusters

if (!existsSync(join(pageDir, 'index.html'))) {
  console.error(`no built page in ${pageDir}`);
  process.exit(1);
}

function requests() {
  const items = [];
  const types = ['heatingFuelDelivery', 'boilerService', 'heatPumpService', 'lpgAutogasDelivery', 'acService'];
  for (let i = 0; i < TOTAL - CLUSTERS * PER_CLUSTER; i += 1) {
    items.push({
      id: 10000 + i,
      type: types[i % types.length],
      distance: (i % 500) / 7,
      latitude: 50 + (i % 100) / 100,
      longitude: 19 + (i % 77) / 100,
      created_at: new Date(Date.UTC(2026, 0, 1 + (i % 28), i % 24)).toISOString(),
      description: i % 3 === 0 ? null : `Zgłoszenie numer ${i}: prośba o kontakt i wycenę w tym tygodniu.`,
      is_referred_client: i % 11 === 0,
      already_offered: i % 5 === 0,
      cluster: null,
      route_slot_id: i % 13 === 0 ? 4 : null,
      route_slot: i % 13 === 0 ? { id: 4, origin_label: 'Kraków', dest_label: 'Tarnów' } : null,
    });
  }
  // cluster members spread through the list, as the marketplace may send them
  for (let c = 0; c < CLUSTERS; c += 1) {
    const cluster = {
      id: 500 + c,
      commodity: c % 2 ? 'PROPANE' : 'PELLET',
      packaging: c % 2 ? 'BULK' : 'BAGGED',
      stop_count: PER_CLUSTER,
      total_quantity: 1000 * PER_CLUSTER,
      quantity_unit: c % 2 ? 'l' : 'kg',
      locality: 'Kraków',
      stops: [],
    };
    for (let m = 0; m < PER_CLUSTER; m += 1) {
      const at = (c * 19 + m * 173) % items.length;
      items.splice(at, 0, {
        id: 20000 + c * PER_CLUSTER + m,
        type: 'heatingFuelDelivery',
        distance: 12.5,
        latitude: 50.06,
        longitude: 19.94,
        created_at: '2026-01-05T09:30:00Z',
        description: null,
        is_referred_client: false,
        already_offered: m === 0,
        cluster,
        route_slot_id: null,
        route_slot: null,
      });
    }
  }
  return items;
}

// The native side, in the page: answers every command the list screen makes
// and holds "requests_list" until the benchmark starts the clock.
function nativeStandIn(listJson) {
  const answer = (id, ok, value) => window.__brv.resolve(id, ok, JSON.stringify(value));
  const replies = {
    auth_state: { logged_in: true, email: 'jan@firma.pl', display_name: 'Jan Kowalski', user_id: 7 },
    settings_get: {
      api_base_url: 'https://api.example.test',
      base_latitude: 50,
      base_longitude: 20,
      base_label: null,
      radius_km: 50,
      sound_enabled: true,
      start_minimized: false,
      language: 'pl',
    },
    online_get: true,
    online_sync: true,
    ws_status: { status: 'connected', retry_in_s: null },
  };
  let nextListener = 1;
  let heldList = null;
  window.__bench = {
    ready: () => heldList !== null,
    release() {
      const id = heldList;
      heldList = null;
      window.__bench.t0 = performance.now();
      // the reply crosses as JSON text, as the native side sends it
      window.__brv.resolve(id, true, listJson);
    },
  };
  window.webkit = {
    messageHandlers: {
      brv: {
        postMessage(message) {
          const { id, cmd } = JSON.parse(message);
          setTimeout(() => {
            if (cmd === 'requests_list') heldList = id;
            else if (cmd === 'plugin:event|listen') answer(id, true, nextListener++);
            else if (cmd in replies) answer(id, true, replies[cmd]);
            else answer(id, true, null);
          }, 0);
        },
      },
    },
  };
}

// In the page: the clock's end, shared with the real-window benchmark.
const untilPainted = readFileSync(join(here, 'list_clock.js'), 'utf8');

function serve(root) {
  const server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    const target = file.startsWith(root + sep) && existsSync(file) ? file : join(root, 'index.html');
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
    res.writeHead(200, { 'Content-Type': types[extname(target)] ?? 'application/octet-stream' });
    res.end(readFileSync(target));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const items = requests();
const cards = TOTAL - CLUSTERS * PER_CLUSTER + CLUSTERS;
const server = await serve(pageDir);
const browser = await chromium.launch({
  executablePath: process.env.BRV_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  await page.addInitScript(nativeStandIn, JSON.stringify(items));
  const times = [];
  const dom = [];
  let rendered = 0;
  for (let i = 0; i < runs + 1; i += 1) {
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.__bench?.ready());
    const painted = page.evaluate(`(${untilPainted})(${cards})`);
    await page.evaluate(() => window.__bench.release());
    const [inDom, ms, shown] = await painted;
    rendered = shown;
    // the first load warms the caches
    if (i > 0) {
      times.push(ms);
      dom.push(inDom);
    }
  }
  console.log(
    `requests_list reply → painted list, ${TOTAL} requests (${CLUSTERS * PER_CLUSTER} in ${CLUSTERS} clusters, ${cards} cards, ${rendered} of them rendered at once), ` +
      `${runs} runs: median ${median(times).toFixed(1)} ms, min ${Math.min(...times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms ` +
      `(cards in the document after a median ${median(dom).toFixed(1)} ms)`,
  );
} finally {
  await browser.close();
  server.close();
}
