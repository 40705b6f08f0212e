// Browser-level tests: the built page in Debian's Chromium (headless), served
// from a local static server, with the fake native side injected.
//   npm run test:browser   (builds the page into dist-e2e/page first)
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, mkdirSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));
const webDir = resolve(here, '..');
const outDir = join(webDir, 'dist-e2e');
const pageDir = join(outDir, 'page');
const harnessDir = join(outDir, 'harness');
const shotsDir = join(outDir, 'screens');
const CHROMIUM = process.env.BRV_CHROMIUM || '/usr/bin/chromium';

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

function serve(root) {
  const server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    const target = file.startsWith(root + sep) && existsSync(file) ? file : join(root, 'index.html');
    res.writeHead(200, { 'Content-Type': MIME[extname(target)] ?? 'application/octet-stream' });
    res.end(readFileSync(target));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

async function fakeNativeScript() {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: { entry: join(here, 'fakeNative.ts'), formats: ['iife'], name: 'BrvE2eNative' },
    },
  });
  const output = Array.isArray(result) ? result[0].output : result.output;
  return output[0].code;
}

async function buildHarness() {
  await build({
    configFile: join(webDir, 'vite.config.ts'),
    root: join(here, 'harness'),
    logLevel: 'warn',
    build: { outDir: harnessDir, emptyOutDir: true, manifest: false },
  });
}

describe('page in Chromium', () => {
  let server;
  let harnessServer;
  let context;
  let profile;
  let origin;
  let harnessOrigin;

  before(async () => {
    assert.ok(existsSync(join(pageDir, 'index.html')), `build the page into ${pageDir} first`);
    server = await serve(pageDir);
    origin = `http://127.0.0.1:${server.address().port}`;
    await buildHarness();
    harnessServer = await serve(harnessDir);
    harnessOrigin = `http://127.0.0.1:${harnessServer.address().port}`;
    profile = mkdtempSync(join(tmpdir(), 'brv-e2e-'));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      viewport: { width: 1100, height: 720 },
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
    // A net for a hang only, as in the end-to-end scenarios: a busy machine
    // may take seconds over what takes the page a frame.
    context.setDefaultTimeout(120_000);
    await context.addInitScript({ content: await fakeNativeScript() });
    // Nothing but the local server: any other request fails the test.
    await context.route(/.*/, (route) =>
      [origin, harnessOrigin].some((o) => route.request().url().startsWith(`${o}/`))
        ? route.continue()
        : route.abort(),
    );
    mkdirSync(outDir, { recursive: true });
  });

  after(async () => {
    await context?.close();
    server?.close();
    harnessServer?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  async function freshPage() {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${origin}/`);
    return { page, errors };
  }

  async function signIn(page) {
    await page.getByPlaceholder('Email').fill('jan@firma.pl');
    await page.getByPlaceholder(/Hasło|Password/).fill('tajne');
    await page.getByRole('button', { name: /^(Zaloguj|Sign in)$/ }).click();
    await page.locator('[data-screen="list"]').waitFor();
  }

  async function shot(page, name) {
    mkdirSync(shotsDir, { recursive: true });
    await page.screenshot({ path: join(shotsDir, `${name}.png`) });
  }

  /** Nothing wider than the window: no sideways scrolling anywhere. */
  async function assertNoOverflow(page, what) {
    const { scroll, client } = await page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      client: document.documentElement.clientWidth,
    }));
    assert.ok(scroll <= client, `${what}: page ${scroll} px wide in a ${client} px window`);
  }

  /**
   * The toast holding `text`, measured in the page the moment it shows: its box,
   * what lies on top at its centre, and the page's width against the window's.
   * A toast goes away after 4 s, which a busy machine may spend between two
   * calls of the test.
   */
  async function toastShown(page, text) {
    const measured = await page.waitForFunction((want) => {
      const toast = [...document.querySelectorAll('[role="status"]')].find((e) => e.textContent.includes(want));
      if (!toast) return null;
      const { x, y, width, height } = toast.getBoundingClientRect();
      // hit-tested as if it took the pointer: it lets clicks through
      toast.style.pointerEvents = 'auto';
      const hit = document.elementFromPoint(x + width / 2, y + height / 2);
      toast.style.pointerEvents = '';
      return {
        x,
        y,
        width,
        height,
        top: hit?.closest('[role="status"]') ? 'toast' : hit?.id || hit?.tagName,
        scroll: document.documentElement.scrollWidth,
        client: document.documentElement.clientWidth,
      };
    }, text);
    return measured.jsonValue();
  }

  /** The focused control's ring: visible, and its contrast against what lies under it. */
  function focusRing() {
    const el = document.activeElement;
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const rgba = (colour) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = '#000';
      ctx.fillStyle = colour;
      ctx.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    // the colours under the ring, from the page background up to the parent
    const layers = [];
    for (let n = el.parentElement; n; n = n.parentElement) layers.unshift(getComputedStyle(n).backgroundColor);
    let under = rgba(getComputedStyle(document.documentElement).getPropertyValue('--bg'));
    for (const layer of layers) {
      const [r, g, b, a] = rgba(layer);
      under = [0, 1, 2].map((i) => [r, g, b][i] * a + under[i] * (1 - a));
    }
    const lum = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const cs = getComputedStyle(el);
    const ring = rgba(cs.outlineColor);
    const [hi, lo] = [lum(ring), lum(under)].sort((a, b) => b - a);
    return {
      name: `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') || el.textContent || el.getAttribute('name') || '').trim().slice(0, 30)}"`,
      body: el === document.body,
      style: cs.outlineStyle,
      width: parseFloat(cs.outlineWidth),
      contrast: (hi + 0.05) / (lo + 0.05),
    };
  }

  /** Tabs through every control of the screen and checks each one's ring. */
  async function assertFocusRings(page, what) {
    await page.evaluate(() => document.activeElement?.blur());
    const seen = [];
    for (let i = 0; i < 40; i += 1) {
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(focusRing);
      if (ring.body) continue;
      if (seen.includes(ring.name)) break;
      seen.push(ring.name);
      assert.notEqual(ring.style, 'none', `${what}: ${ring.name} shows no focus ring`);
      assert.ok(ring.width >= 2, `${what}: ${ring.name} ring ${ring.width} px`);
      assert.ok(ring.contrast >= 3, `${what}: ${ring.name} ring contrast ${ring.contrast.toFixed(2)}`);
    }
    assert.ok(seen.length >= 3, `${what}: only ${seen.length} controls reached`);
    return seen;
  }

  it('signs in after the browser checks the fields, and shows the list', async () => {
    const { page, errors } = await freshPage();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    assert.equal(await page.getByText('Morvalisto! · v1.6.0').count(), 1);

    // empty fields: the browser's own check stops the submit
    await page.getByRole('button', { name: 'Zaloguj', exact: true }).click();
    const calls = () => page.evaluate(() => window.__e2e.calls().map((c) => c.cmd));
    assert.ok(!(await calls()).includes('auth_login_password'));

    await page.getByPlaceholder('Email').fill('  jan@firma.pl ');
    await page.getByPlaceholder('Hasło').fill('zle');
    await page.getByRole('button', { name: 'Zaloguj', exact: true }).click();
    await page.getByText('Nieprawidłowy email lub hasło.').waitFor();

    await page.getByPlaceholder('Hasło').fill('tajne');
    await page.getByRole('button', { name: 'Zaloguj', exact: true }).click();
    await page.locator('[data-screen="list"]').waitFor();
    const sent = await page.evaluate(() => window.__e2e.calls().filter((c) => c.cmd === 'auth_login_password'));
    assert.deepEqual(sent.at(-1).args, { email: 'jan@firma.pl', password: 'tajne' });
    for (const event of ['auth:changed', 'request:new', 'app:error']) {
      assert.equal(await page.evaluate((e) => window.__e2e.listeners(e), event), 1);
    }

    // an event reaches the page: the toast shows
    await page.evaluate(() => window.__e2e.emit('request:new', { id: 5 }));
    await page.getByRole('status').filter({ hasText: 'Nowe zgłoszenie w okolicy' }).waitFor();

    // sign out through the tray
    await page.evaluate(() => window.__e2e.emit('tray:logout', null));
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('switches the language when the stored setting arrives, and keeps one listener per event', async () => {
    const { page, errors } = await freshPage();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    await page.screenshot({ path: join(outDir, 'sign-in-pl.png') });

    await page.evaluate(() => {
      window.__e2e.setStored({ language: 'en' });
      window.__e2e.holdSettings();
    });
    await page.reload();
    // Polish until the settings answer, then English.
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    await page.evaluate(() => window.__e2e.releaseSettings());
    await page.getByRole('heading', { name: 'Quotes panel' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Sign in with Google' }).count(), 1);
    await page.screenshot({ path: join(outDir, 'sign-in-en.png') });

    // the listeners were registered again for the new language, once each
    await page.waitForFunction(() => window.__e2e.listeners('offer:accepted') === 1);
    for (const event of ['auth:changed', 'tray:toggle_online', 'offer:accepted']) {
      assert.equal(await page.evaluate((e) => window.__e2e.listeners(e), event), 1);
    }
    await page.evaluate(() => window.__e2e.emit('offer:accepted', { order_id: 0, offer_id: null }));
    await page.getByRole('status').filter({ hasText: 'Quote accepted by the customer' }).waitFor();

    await page.evaluate(() => window.__e2e.setStored({ language: 'pl' }));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('password reset: a failure keeps the form, a success shows the notice; the toast sits at the bottom', async () => {
    const { page, errors } = await freshPage();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    await page.getByPlaceholder('Email').fill('jan@firma.pl');
    await page.getByRole('button', { name: 'Nie pamiętasz hasła?' }).click();
    await page.getByRole('heading', { name: 'Resetowanie hasła' }).waitFor();
    // the e-mail typed so far stays, and the field has the focus
    assert.equal(await page.getByPlaceholder('Email').inputValue(), 'jan@firma.pl');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('autocomplete')), 'email');

    await page.getByPlaceholder('Email').fill('blad@firma.pl');
    await page.getByRole('button', { name: 'Wyślij link do resetu' }).click();
    const error = page.getByText('Błąd serwera (500):');
    await error.waitFor();
    // line breaks kept: two lines of text
    const lines = await error.evaluate((el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)));
    assert.equal(lines, 2);
    await page.screenshot({ path: join(outDir, 'reset-error-pl.png') });

    await page.getByPlaceholder('Email').fill('jan@firma.pl');
    await page.getByRole('button', { name: 'Wyślij link do resetu' }).click();
    const notice = page.getByText('Link do resetowania hasła został wysłany. Sprawdź swoją skrzynkę e-mail.');
    await notice.waitFor();
    const look = await notice.evaluate((el) => {
      const c = getComputedStyle(el);
      return { bg: c.backgroundColor, border: c.borderTopColor, width: c.borderTopWidth, align: c.textAlign };
    });
    assert.equal(look.width, '1px');
    assert.equal(look.align, 'center');
    // green-500 at 10 % and 20 %
    assert.match(look.bg, /oklab|oklch|color\(|rgba\(0, 199, 88, 0\.1\)/);
    assert.notEqual(look.bg, look.border);

    await page.evaluate(() => window.__e2e.emit('app:error', 'Brak połączenia z serwerem'));
    const box = await toastShown(page, 'Brak połączenia z serwerem');
    const viewport = page.viewportSize();
    assert.ok(Math.abs(box.x + box.width / 2 - viewport.width / 2) <= 1, 'centred');
    assert.ok(Math.abs(viewport.height - (box.y + box.height) - 16) <= 1, '1 rem above the bottom');
    await page.screenshot({ path: join(outDir, 'reset-sent-pl.png') });

    await page.getByRole('button', { name: 'Wróć do logowania' }).click();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    assert.equal(await page.getByPlaceholder('Email').inputValue(), 'jan@firma.pl');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('theme: root rules and the two breakpoints', async () => {
    const page = await context.newPage();
    await page.goto(`${harnessOrigin}/`);
    const root = await page.evaluate(() => {
      const html = getComputedStyle(document.documentElement);
      const body = getComputedStyle(document.body);
      const button = getComputedStyle(document.querySelector('#outside'));
      return {
        font: html.fontFamily,
        lineHeight: html.lineHeight,
        primary: html.getPropertyValue('--primary').trim(),
        glows: (body.backgroundImage.match(/radial-gradient/g) ?? []).length,
        bodyMargin: body.marginTop,
        cursor: button.cursor,
      };
    });
    assert.equal(root.font, '"Segoe UI", "IBM Plex Sans", system-ui, sans-serif');
    assert.equal(root.primary, '#e09420');
    assert.equal(root.glows, 2);
    assert.equal(root.bodyMargin, '0px');
    assert.equal(root.cursor, 'pointer');
    // a disabled date field: half opacity, not-allowed cursor, and it does not open
    const off = page.locator('#day-off');
    assert.deepEqual(
      await off.evaluate((el) => [getComputedStyle(el).opacity, getComputedStyle(el).cursor, el.textContent.trim()]),
      ['0.5', 'not-allowed', '—▾'],
    );
    await off.click({ force: true });
    assert.equal(await off.getAttribute('aria-expanded'), 'false');

    const layout = () =>
      page.evaluate(() => ({
        sm: getComputedStyle(document.querySelector('#bp-sm')).flexDirection,
        lg: getComputedStyle(document.querySelector('#bp-lg')).gridTemplateColumns.split(' ').length,
      }));
    // default width, minimum width, and just below the wide layout
    for (const [width, lg] of [
      [1100, 2],
      [1024, 2],
      [1023, 1],
      [800, 1],
    ]) {
      await page.setViewportSize({ width, height: 720 });
      assert.deepEqual(await layout(), { sm: 'row', lg }, `at ${width} px`);
    }
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.close();
  });

  it('date field: keys open it, Escape and a press outside close it before the page sees them', async () => {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${harnessOrigin}/`);
    const trigger = page.locator('#day');
    const expanded = () => trigger.getAttribute('aria-expanded');
    const seen = () => page.evaluate(() => window.__seen.splice(0));
    const expectedText = await page.evaluate(() =>
      new Date(2025, 2, 7).toLocaleDateString('pl-PL', { year: 'numeric', month: 'short', day: 'numeric' }),
    );
    assert.equal((await trigger.innerText()).split('\n')[0].trim(), expectedText);

    for (const key of ['Space', 'Enter', 'ArrowDown']) {
      await trigger.focus();
      await page.keyboard.press(key);
      assert.equal(await expanded(), 'true', `${key} opens`);
      await seen();
      await page.keyboard.press('Escape');
      assert.equal(await expanded(), 'false', 'Escape closes');
      assert.deepEqual(await seen(), [], 'Escape reaches nobody else');
    }

    await trigger.click();
    assert.equal(await page.locator('.date-field-day').count(), 42);
    assert.equal(await page.locator('.date-field-day').first().getAttribute('data-day'), '2025-02-24');
    assert.equal(await page.locator('[data-day="2025-03-02"]').isDisabled(), true);
    await page.screenshot({ path: join(outDir, 'date-field-pl.png') });
    await seen();
    await page.locator('#outside').click();
    assert.equal(await expanded(), 'false');
    const afterPress = await seen();
    for (const event of ['press outside', 'mousedown outside', 'click outside']) {
      assert.ok(!afterPress.includes(event), `the press outside is swallowed whole: ${afterPress}`);
    }
    assert.notEqual(await page.evaluate(() => document.activeElement?.id), 'outside', 'nor focuses the control beneath');
    // the next press works as usual
    await page.locator('#outside').click();
    assert.ok((await seen()).includes('click outside'));

    await trigger.click();
    await page.getByRole('button', { name: 'Next month' }).click();
    await page.locator('[data-day="2025-04-15"]').click();
    assert.equal(await page.locator('#value').innerText(), '2025-04-15');
    assert.equal(await expanded(), 'false');
    // the focus goes back to the field, never to the page body
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'day');
    await page.keyboard.press('Enter');
    assert.equal(await expanded(), 'true');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'day');
    assert.deepEqual(errors, []);
    await page.close();
  });
  it('keeps exactly three script modules in the built page', () => {
    const scripts = readdirSync(join(pageDir, 'assets')).filter((f) => f.endsWith('.js'));
    assert.equal(scripts.length, 3, scripts.join(', '));
  });

  it('new jobs: opens a solo request and a cluster, sends both quotes, and the list shows them offered', async () => {
    const { page, errors } = await freshPage();
    await signIn(page);
    const cards = page.locator('[data-card]');
    await cards.nth(1).waitFor();
    assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => e.dataset.card)), ['cluster', 'solo']);
    assert.equal(await page.getByText('Oferta złożona').count(), 0);
    await assertNoOverflow(page, 'list');
    await shot(page, 'list-full-pl');

    // the solo request
    await page.locator('[data-card="solo"]').click();
    await page.getByRole('heading', { name: 'Serwis kotła #101' }).waitFor();
    await page.getByText('Lokalizacja: 50.20000, 19.93658').waitFor();
    await shot(page, 'detail-pl');
    await page.getByLabel('Koszt dojazdu (PLN brutto)').fill('120.5');
    await page.getByLabel('Koszt usługi (PLN brutto)').fill('80');
    await page.getByLabel('Komentarz dla klienta').fill('Będę rano.');
    await page.getByText('Razem brutto: 200.50 PLN').waitFor();
    await assertNoOverflow(page, 'quote form');
    await page.getByRole('button', { name: 'Wyślij wycenę' }).scrollIntoViewIfNeeded();
    await shot(page, 'quote-single-pl');
    await page.getByRole('button', { name: 'Wyślij wycenę' }).click();
    await page.getByRole('status').filter({ hasText: 'Wycena wysłana' }).waitFor();
    await page.locator('[data-card="solo"]').getByText('Oferta złożona').waitFor();
    // the cluster has two stops and none offered yet
    assert.equal(await page.locator('[data-card="cluster"] .rounded-full').count(), 0);

    // the cluster
    await page.locator('[data-card="cluster"]').click();
    await page.getByRole('heading', { name: 'Propan · Luz / cysterna · Kraków' }).waitFor();
    await page.getByText('#203 · 500l · HDS · wózek').waitFor();
    const send = page.getByRole('button', { name: 'Wyślij wycenę' });
    assert.equal(await send.isDisabled(), true, 'no unit price yet');
    await page.getByLabel('Cena brutto zł/l').fill('5.20');
    await page.getByLabel('Zrzut na przystanek (PLN brutto)').fill('50');
    await page.getByText('Suma brutto (wszystkie przystanki): 7900.00 PLN').waitFor();
    await send.scrollIntoViewIfNeeded();
    await shot(page, 'quote-cluster-pl');
    await send.click();
    await page.getByRole('status').filter({ hasText: 'Wycena wysłana' }).waitFor();
    await page.locator('[data-card="cluster"]').getByText('Oferta złożona').waitFor();

    const forms = await page.evaluate(() =>
      window.__e2e.calls().filter((c) => c.cmd.endsWith('offer_create')).map((c) => [c.cmd, c.args.form]),
    );
    assert.equal(forms.length, 2);
    assert.equal(forms[0][0], 'offer_create');
    assert.deepEqual(
      { ...forms[0][1], approx_fulfillment_at: undefined },
      { assistance_request_id: 101, travel_cost_gross: 120.5, assistance_cost_gross: 80, description: 'Będę rano.', approx_fulfillment_at: undefined },
    );
    assert.match(forms[0][1].approx_fulfillment_at, /^\d{4}-\d{2}-\d{2}T\d{2}:00:00\.000Z$/);
    assert.equal(forms[1][0], 'cluster_offer_create');
    assert.deepEqual(
      { ...forms[1][1], approx_fulfillment_at: undefined },
      { cluster_id: 7, unit_price_gross: 5.2, drop_fee_gross: 50, description: null, approx_fulfillment_at: undefined },
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('screens in both languages: empty, full, detail, quote with totals, failures', async () => {
    const { page, errors } = await freshPage();
    await signIn(page);
    await page.locator('[data-card]').first().waitFor();
    for (const lang of ['pl', 'en']) {
      if (lang === 'en') {
        await page.evaluate(() => window.__e2e.setStored({ language: 'en' }));
        await page.reload();
        await page.locator('[data-screen="list"]').waitFor();
        await page.getByRole('button', { name: 'Log out' }).waitFor();
        await page.locator('[data-card]').first().waitFor();
        await shot(page, 'list-full-en');
      }
      assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
      const t = lang === 'en'
        ? { refresh: 'Refresh', empty: 'No new jobs in your radius.', offline: 'Offline', back: '← List', travel: 'Travel cost (PLN gross)', service: 'Service cost (PLN gross)', total: 'Total gross: 200.50 PLN', negative: 'Amounts cannot be negative.', unit: 'Gross price zł/l', zero: 'Enter a unit price above 0.' }
        : { refresh: 'Odśwież', empty: 'Brak nowych zleceń w Twoim promieniu.', offline: 'Offline', back: '← Lista', travel: 'Koszt dojazdu (PLN brutto)', service: 'Koszt usługi (PLN brutto)', total: 'Razem brutto: 200.50 PLN', negative: 'Kwoty nie mogą być ujemne.', unit: 'Cena brutto zł/l', zero: 'Podaj cenę jednostkową większą od 0.' };

      // empty, and offline with its banner
      await page.evaluate(() => window.__e2e.setStored({ list: 'empty', online: false }));
      await page.getByRole('button', { name: t.refresh }).click();
      await page.getByText(t.empty).waitFor();
      await page.getByRole('note').waitFor();
      await assertNoOverflow(page, `empty list ${lang}`);
      await shot(page, `list-empty-${lang}`);

      // the no-base failure of the list
      await page.evaluate(() => window.__e2e.setStored({ list: 'fail', online: true }));
      await page.getByRole('button', { name: t.refresh }).click();
      await page.getByText('Ustaw lokalizację bazową w Ustawieniach (adres firmy lub miejscowość).').waitFor();
      await shot(page, `list-error-${lang}`);
      await page.evaluate(() => window.__e2e.setStored({ list: 'full' }));
      await page.getByRole('button', { name: t.refresh }).click();
      await page.locator('[data-card="solo"]').waitFor();

      // detail and the quote form with totals, then the refusals
      await page.locator('[data-card="solo"]').click();
      await page.locator('[data-panel="quote"]').waitFor();
      await assertNoOverflow(page, `detail ${lang}`);
      if (lang === 'en') await shot(page, 'detail-en');
      await page.getByLabel(t.travel).fill('120.5');
      await page.getByLabel(t.service).fill('80');
      await page.getByText(t.total).waitFor();
      await page.locator('[data-panel="quote"] .btn-primary').scrollIntoViewIfNeeded();
      if (lang === 'en') await shot(page, 'quote-single-en');
      await page.getByLabel(t.service).fill('-80');
      await page.getByRole('alert').filter({ hasText: t.negative }).waitFor();
      await page.locator('[data-panel="quote"] .btn-primary').scrollIntoViewIfNeeded();
      await shot(page, `quote-refused-${lang}`);
      await page.getByRole('button', { name: t.back }).click();

      await page.locator('[data-card="cluster"]').click();
      await page.getByLabel(t.unit).fill('0');
      await page.getByRole('alert').filter({ hasText: t.zero }).waitFor();
      await page.getByLabel(t.unit).fill('4.80');
      if (lang === 'en') {
        await page.getByLabel('Drop fee per stop (PLN gross)').fill('35');
        await page.getByText('Gross total (all stops): 7270.00 PLN').waitFor();
        await page.locator('[data-panel="quote"] .btn-primary').scrollIntoViewIfNeeded();
        await shot(page, 'quote-cluster-en');
      }
      await page.getByRole('button', { name: t.back }).click();
      await page.locator('[data-card="solo"]').waitFor();
    }

    // a request that fails to load: the way back, "Job #id" and the text
    await page.evaluate(() => window.__e2e.emit('notify:open_request', { id: 999 }));
    await page.getByRole('heading', { name: 'Job #999' }).waitFor();
    await page.getByText('Nie znaleziono zgłoszenia.').waitFor();
    await shot(page, 'detail-error-en');
    await page.getByRole('button', { name: '← List' }).click();
    await page.locator('[data-card]').first().waitFor();

    await page.evaluate(() => window.__e2e.setStored({ language: 'pl' }));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('quote form: an amount the number field cannot read is refused, and nothing goes out', async () => {
    const { page, errors } = await freshPage();
    await signIn(page);
    const refusal = 'Wpisz kwotę cyframi, z kropką jako separatorem dziesiętnym, np. 12.50.';
    const send = page.getByRole('button', { name: 'Wyślij wycenę' });
    const alert = page.locator('[data-panel="quote"] [role="alert"]');
    // Typed key by key, as a user does. A number field that cannot read its
    // entry reports it as empty with `validity.badInput` set; which entries
    // those are is the engine's own (WebKit refuses "12,50" too, which
    // Chromium reads as 1250: the real-window scenario types that one).
    const typeInto = async (label, text) => {
      const box = page.getByLabel(label);
      await box.fill('');
      await box.pressSequentially(text);
      const [value, badInput] = await box.evaluate((el) => [el.value, el.validity.badInput]);
      if (/^-?\d*(\.\d+)?$/.test(text)) assert.equal(value, text, `${label} reads ${text}`);
      else assert.deepEqual([value, badInput], ['', true], `${label} cannot read ${text}`);
    };

    await page.locator('[data-card="solo"]').click();
    await page.locator('[data-panel="quote"]').waitFor();
    for (const [label, text] of [
      ['Koszt dojazdu (PLN brutto)', '12e'],
      ['Koszt dojazdu (PLN brutto)', '1-2'],
      ['Koszt usługi (PLN brutto)', '--5'],
    ]) {
      await typeInto('Koszt dojazdu (PLN brutto)', '');
      await typeInto('Koszt usługi (PLN brutto)', '');
      await typeInto(label, text);
      assert.equal(await alert.innerText(), refusal, `${text} is refused`);
      assert.equal(await send.isDisabled(), true, `${text}: the button is off`);
      await send.click({ force: true });
    }
    await send.scrollIntoViewIfNeeded();
    await shot(page, 'quote-unreadable-pl');
    await typeInto('Koszt dojazdu (PLN brutto)', '12.50');
    await typeInto('Koszt usługi (PLN brutto)', '');
    assert.equal(await alert.count(), 0);
    await page.getByText('Razem brutto: 12.50 PLN').waitFor();

    // a cluster: the unit price and the drop fee the same way
    await page.getByRole('button', { name: '← Lista' }).click();
    await page.locator('[data-card="cluster"]').click();
    await page.getByText('#203 · 500l · HDS · wózek').waitFor();
    await typeInto('Cena brutto zł/l', '4.8e');
    assert.equal(await alert.innerText(), refusal);
    assert.equal(await send.isDisabled(), true);
    await typeInto('Cena brutto zł/l', '4.80');
    await typeInto('Zrzut na przystanek (PLN brutto)', '35-5');
    assert.equal(await alert.innerText(), refusal);
    assert.equal(await send.isDisabled(), true);
    await send.click({ force: true });
    await send.scrollIntoViewIfNeeded();
    await shot(page, 'quote-cluster-unreadable-pl');

    const sent = (await page.evaluate(() => window.__e2e.calls())).filter((c) => c.cmd.endsWith('offer_create'));
    assert.deepEqual(sent, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  /** Contrast ratio of two CSS colours as the page computes them (a canvas reads them as sRGB). */
  function contrastOf([fore, back]) {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const rgb = (colour) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = colour;
      ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data].slice(0, 3);
    };
    const lum = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const [hi, lo] = [lum(rgb(fore)), lum(rgb(back))].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  }

  it('drop-downs: dark, so that the control the web view draws reads white on dark', async () => {
    const { page, errors } = await freshPage();
    await page.evaluate(() => window.__e2e.setStored({ employer: true }));
    await signIn(page);
    const selects = async (what) => {
      const found = await page.locator('select').evaluateAll((els) =>
        els.map((el) => {
          const c = getComputedStyle(el);
          return { name: el.labels?.[0]?.textContent ?? el.name, scheme: c.colorScheme, colours: [c.color, c.backgroundColor] };
        }),
      );
      assert.ok(found.length > 0, `${what}: no drop-down`);
      for (const s of found) {
        assert.equal(s.scheme, 'dark', `${what}: ${s.name} drawn in the ${s.scheme} scheme`);
        const ratio = await page.evaluate(contrastOf, s.colours);
        assert.ok(ratio >= 4.5, `${what}: ${s.name} contrast ${ratio.toFixed(2)}`);
      }
      return found.map((s) => s.name);
    };

    await openFromList(page, 'Przejazdy', 'route_slots');
    await page.getByRole('button', { name: 'Nowy przejazd' }).click();
    await page.locator('[data-screen="create_route_slot"]').waitFor();
    await page.getByLabel('Towar').selectOption('PELLET');
    assert.deepEqual(await selects('publish form'), ['Towar', 'Pakowanie']);
    await page.getByRole('button', { name: '← Wróć' }).click();
    await page.getByRole('button', { name: '← Wróć' }).click();

    await openFromList(page, 'Moje zlecenia', 'history');
    await page.locator('[data-order="301"]').click();
    await page.locator('[data-panel="assign"]').waitFor();
    assert.deepEqual(await selects('job detail'), ['Wybierz z listy', 'Kierowca / serwisant']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('colour classes win over the shared control rules: the online switch and a slot\'s cancel button', async () => {
    const { page, errors } = await freshPage();
    await page.evaluate(() => window.__e2e.setStored({ online: true }));
    await signIn(page);
    const OK = 'rgb(46, 204, 113)';
    const DANGER = 'rgb(231, 76, 60)';
    const look = (locator) =>
      locator.evaluate((el) => {
        const c = getComputedStyle(el);
        return { colour: c.color, border: c.borderTopColor, height: c.height };
      });
    const toggle = page.locator('[data-online]');
    await page.locator('[data-online="on"]').waitFor();
    assert.deepEqual(await look(toggle), { colour: OK, border: OK, height: '36px' });
    await shot(page, 'switch-online-pl');
    await toggle.click();
    await page.locator('[data-online="off"]').waitFor();
    assert.deepEqual(await look(toggle), { colour: DANGER, border: DANGER, height: '36px' });
    await shot(page, 'switch-offline-pl');
    // a plain button keeps the shared rule's colours
    assert.deepEqual(await look(page.getByRole('button', { name: 'Odśwież' })), {
      colour: 'rgb(255, 255, 255)',
      border: 'rgb(58, 58, 60)',
      height: '36px',
    });
    await toggle.click();
    await page.locator('[data-online="on"]').waitFor();

    await openFromList(page, 'Przejazdy', 'route_slots');
    const cancel = page.locator('[data-slot="41"]').getByRole('button', { name: 'Anuluj' });
    assert.equal((await look(cancel)).colour, DANGER);
    assert.equal((await look(page.locator('[data-slot="41"]').getByRole('button', { name: 'OSM' }))).colour, 'rgb(255, 255, 255)');
    await shot(page, 'route-slots-cancel-red-pl');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('the toast lets a click through to the row of My jobs beneath it', async () => {
    const { page, errors } = await freshPage();
    await signIn(page);
    await openFromList(page, 'Moje zlecenia', 'history');
    const row = page.locator('[data-order="288"]');
    await row.waitFor();
    await page.evaluate(() => window.__e2e.emit('app:error', 'Brak połączenia z serwerem'));
    const toast = page.getByRole('status');
    await toast.waitFor();
    // the window's height brought down until the toast lies across the middle of the row
    const r = await row.boundingBox();
    const t = await toast.boundingBox();
    const height = Math.round(r.y + r.height / 2 + 16 + t.height / 2);
    await page.setViewportSize({ width: 1100, height });
    const tb = await toast.boundingBox();
    const x = tb.x + tb.width / 2;
    const y = tb.y + tb.height / 2;
    const rb = await row.boundingBox();
    assert.ok(x > rb.x && x < rb.x + rb.width && y > rb.y && y < rb.y + rb.height, 'the toast covers the row');
    await shot(page, 'toast-over-history-pl');
    await page.mouse.click(x, y);
    await page.locator('[data-screen="detail"]').waitFor();
    assert.deepEqual((await callsOf(page, 'request_get')).map((c) => c.args), [{ id: 288 }]);
    await page.setViewportSize({ width: 1100, height: 720 });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('long words wrap in error lines and the toast; the toast lies above a dialog', async () => {
    const { page, errors } = await freshPage();
    await signIn(page);
    // as long as an error line gets: the core cuts a server's text after 1,000 characters
    const word = `${'x'.repeat(1000)}…`;
    await page.evaluate((text) => window.__e2e.setStored({ list: 'fail', failText: `Błąd serwera (502): ${text}` }), word);
    await page.getByRole('button', { name: 'Odśwież' }).click();
    const line = page.getByText(/^Błąd serwera \(502\)/);
    await line.waitFor();
    const box = await line.boundingBox();
    assert.ok(box.x + box.width <= 1100, 'the error line stays inside the window');
    await assertNoOverflow(page, 'list error line');

    // a dialog over the screen, as the export dialog is drawn
    await page.evaluate(() => {
      const dialog = document.createElement('div');
      dialog.className = 'fixed inset-0 z-50 bg-black/55';
      dialog.id = 'dialog';
      document.querySelector('[data-screen="list"]').append(dialog);
    });
    await page.evaluate((text) => window.__e2e.emit('app:error', `Połączenie przerwane: ${text}`), word);
    const tb = await toastShown(page, 'Połączenie przerwane: ');
    assert.ok(tb.x >= 0 && tb.x + tb.width <= 1100, `toast ${tb.x}..${tb.x + tb.width}`);
    assert.ok(tb.height > 40, 'the long word wraps onto several lines');
    await assertNoOverflow(page, 'toast');
    // drawn on top: hit-tested as if it took the pointer (it lets clicks through)
    assert.equal(tb.top, 'toast');
    await shot(page, 'long-error-toast-pl');
    await page.evaluate(() => window.__e2e.setStored({ list: 'full', failText: undefined }));

    // at the window's minimum width nothing runs out of the window either
    await page.evaluate(() => document.getElementById('dialog')?.remove());
    await page.setViewportSize({ width: 800, height: 600 });
    await page.getByRole('button', { name: 'Odśwież' }).click();
    await page.locator('[data-card="solo"]').waitFor();
    await assertNoOverflow(page, 'list at 800 px');
    await shot(page, 'list-full-800-pl');
    await page.locator('[data-card="cluster"]').click();
    await page.locator('[data-panel="quote"]').waitFor();
    await assertNoOverflow(page, 'cluster detail at 800 px');
    await shot(page, 'detail-cluster-800-pl');
    await page.setViewportSize({ width: 1100, height: 720 });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('focus: a ring on every control, and a sensible control after reset and back', async () => {
    const { page, errors } = await freshPage();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    await assertFocusRings(page, 'sign-in');

    await page.getByPlaceholder('Email').fill('jan@firma.pl');
    await page.getByRole('button', { name: 'Nie pamiętasz hasła?' }).click();
    await page.getByRole('button', { name: 'Wyślij link do resetu' }).click();
    await page.getByText('Link do resetowania hasła został wysłany. Sprawdź swoją skrzynkę e-mail.').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Wróć do logowania');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('autocomplete')), 'username');
    // the other way back, before sending
    await page.getByRole('button', { name: 'Nie pamiętasz hasła?' }).click();
    await page.getByRole('button', { name: 'Wróć do logowania' }).click();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('autocomplete')), 'username');

    await signIn(page);
    await page.locator('[data-card]').first().waitFor();
    const onList = await assertFocusRings(page, 'list');
    assert.ok(onList.some((n) => n.startsWith('button "Serwis kotła')), onList.join(' | '));

    await page.locator('[data-card="solo"]').click();
    await page.locator('[data-panel="quote"]').waitFor();
    const onDetail = await assertFocusRings(page, 'detail');
    for (const control of ['textarea', 'input']) {
      assert.ok(onDetail.some((n) => n.startsWith(control)), onDetail.join(' | '));
    }

    // the day field gives the focus back after a pick and after Escape
    const trigger = page.locator('[data-panel="quote"] .date-field-trigger');
    await trigger.click();
    await page.locator('.date-field-day:not(:disabled)').last().click();
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('date-field-trigger')), true);
    await page.keyboard.press('Enter');
    assert.equal(await trigger.getAttribute('aria-expanded'), 'true');
    await page.keyboard.press('Escape');
    assert.equal(await trigger.getAttribute('aria-expanded'), 'false');
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('date-field-trigger')), true);
    assert.deepEqual(errors, []);
    await page.close();
  });
  /** The calls the page made to the fake core since the page opened. */
  const callsOf = async (page, cmd) => (await page.evaluate(() => window.__e2e.calls())).filter((c) => c.cmd === cmd);

  async function openFromList(page, name, screen) {
    await page.getByRole('button', { name, exact: true }).click();
    await page.locator(`[data-screen="${screen}"]`).waitFor();
  }

  /** Screenshots of a scrolling screen, one per window height from the top: name, name-2, name-3… */
  async function shotScrolled(page, scroller, name) {
    const area = page.locator(scroller);
    const pages = await area.evaluate((el) => Math.min(4, Math.ceil(el.scrollHeight / el.clientHeight)));
    for (let i = 0; i < pages; i += 1) {
      await area.evaluate((el, n) => (el.scrollTop = n * el.clientHeight), i);
      await shot(page, i === 0 ? name : `${name}-${i + 1}`);
    }
    await area.evaluate((el) => (el.scrollTop = 0));
  }

  it('settings: the base by place search and by a company address, kept after a reload', async () => {
    const { page, errors } = await freshPage();
    await signIn(page);
    await openFromList(page, 'Ustawienia', 'settings');
    await page.getByText('Baza działania', { exact: false }).or(page.getByText('Wybierz adres firmy lub miejscowość — wymagane do zleceń.')).waitFor();
    await page.locator('[data-panel="services"] [data-role]').waitFor();
    const qr = await page.locator('svg[data-qr]').boundingBox();
    assert.deepEqual([qr.width, qr.height], [148, 148]);

    // a searched place: suggestions after the pause, the base changes at once, Save stores it
    await page.getByLabel('Lub wyszukaj miejscowość').fill('Kra');
    await page.getByRole('option').first().waitFor();
    await page.getByLabel('Lub wyszukaj miejscowość').evaluate((el) => el.scrollIntoView({ block: 'center' }));
    await shot(page, 'settings-search-pl');
    await page.getByRole('button', { name: 'Kraków, województwo małopolskie' }).click();
    await page.getByText('Baza działania: Kraków, województwo małopolskie').waitFor();
    assert.equal(await page.getByText('50.06143, 19.93658').count(), 1);
    assert.equal((await callsOf(page, 'settings_set')).length, 0);
    await page.getByRole('button', { name: 'Zapisz', exact: true }).click();
    await page.getByText('Zapisano', { exact: true }).waitFor();
    const saved = (await callsOf(page, 'settings_set')).at(-1).args.settings;
    assert.deepEqual([saved.base_label, saved.base_latitude, saved.base_longitude], ['Kraków, województwo małopolskie', 50.06143, 19.93658]);

    // a company address: stored at once, highlighted, the search field shows its label
    await page.locator('[data-address="1"]').click();
    await page.getByText('Baza działania: Gaz-Serwis Sp. z o.o., Długa 12, 31-146 Kraków').waitFor();
    assert.deepEqual((await callsOf(page, 'use_provider_address')).map((c) => c.args), [{ addressId: 1 }]);
    assert.equal(await page.locator('[data-address="1"]').getAttribute('data-base'), 'yes');
    assert.equal(await page.getByLabel('Lub wyszukaj miejscowość').inputValue(), 'Gaz-Serwis Sp. z o.o., Długa 12, 31-146 Kraków');
    await assertNoOverflow(page, 'settings');
    await shotScrolled(page, '[data-screen="settings"]', 'settings-pl');

    // start at login asks the entry itself
    await page.locator('[data-autostart]').click();
    await page.waitForFunction(() => document.querySelector('[data-autostart]').checked);

    // the stored base is there again after the page reloads
    await page.reload();
    await page.locator('[data-screen="list"]').waitFor();
    await openFromList(page, 'Ustawienia', 'settings');
    await page.getByText('Baza działania: Gaz-Serwis Sp. z o.o., Długa 12, 31-146 Kraków').waitFor();
    assert.equal(await page.locator('[data-autostart]').isChecked(), true);
    await page.getByRole('button', { name: '← Wróć' }).click();
    await page.locator('[data-screen="list"]').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('my jobs: filter, CSV export from there and from the list, a job handed to a driver and an employee', async () => {
    const { page, errors } = await freshPage();
    await page.evaluate(() => window.__e2e.setStored({ employer: true }));
    await signIn(page);

    // the list's own CSV button
    await page.getByRole('button', { name: 'CSV', exact: true }).click();
    await page.getByRole('dialog').waitFor();
    await shot(page, 'export-dialog-pl');
    await page.getByRole('button', { name: 'Wybierz folder i eksportuj' }).click();
    await page.getByText('Zapisano 2 plik(ów): zrealizowane 1, niezrealizowane 2.').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);

    await openFromList(page, 'Moje zlecenia', 'history');
    await page.locator('[data-order]').first().waitFor();
    assert.equal(await page.locator('[data-count]').innerText(), 'Widocznych: 3');
    await assertNoOverflow(page, 'history');
    await shot(page, 'history-pl');
    await page.getByLabel('Zrealizowane', { exact: true }).uncheck();
    assert.equal(await page.locator('[data-count]').innerText(), 'Widocznych: 2');
    await page.getByLabel('Zrealizowane', { exact: true }).check();

    // export only the completed orders into the picked folder
    await page.getByRole('button', { name: 'Eksport CSV' }).click();
    await page.getByRole('dialog').getByLabel('Niezrealizowane').uncheck();
    await page.getByRole('button', { name: 'Wybierz folder i eksportuj' }).click();
    await page.getByText('Zapisano 1 plik(ów): zrealizowane 1, niezrealizowane 0.').waitFor();
    const options = (await callsOf(page, 'export_orders_csv')).at(-1).args.options;
    assert.equal(options.directory, '/home/jan/Dokumenty/eksport');
    assert.deepEqual([options.include_completed, options.include_open], [true, false]);
    assert.equal(options.date_to, await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    }));

    // the job in progress: send a fulfilment link to a saved driver, then assign an employee
    await page.locator('[data-order="301"]').click();
    await page.locator('[data-panel="link"]').waitFor();
    await page.locator('[data-panel="assign"]').waitFor();
    await assertNoOverflow(page, 'job detail');
    await shotScrolled(page, '[data-screen="detail"]', 'job-detail-pl');
    await page.getByLabel('Wybierz z listy').selectOption({ label: 'Piotr Wiśniewski (piotr@gaz-serwis.pl)' });
    assert.equal(await page.getByLabel('E-mail kierowcy / serwisanta').inputValue(), 'piotr@gaz-serwis.pl');
    await page.getByRole('button', { name: 'Wyślij link' }).click();
    await page.getByText('Link do skopiowania (gdy mail nie wyjdzie lokalnie):').waitFor();
    assert.deepEqual((await callsOf(page, 'send_fulfillment_link')).map((c) => c.args), [
      { requestId: 301, email: 'piotr@gaz-serwis.pl', name: 'Piotr Wiśniewski' },
    ]);
    await page.getByText(/^Ostatnio wysłano: /).waitFor();
    await page.getByRole('button', { name: 'Unieważnij link' }).waitFor();

    await page.getByLabel('Kierowca / serwisant').selectOption({ label: 'Ewa Kowalczyk' });
    await page.waitForFunction(() => document.querySelector('[data-panel="assign"] select').value === '31' && !document.querySelector('[data-panel="assign"] select').disabled);
    assert.deepEqual((await callsOf(page, 'assign_driver')).map((c) => c.args), [{ requestId: 301, assignedUserId: 31 }]);
    await shotScrolled(page, '[data-screen="detail"]', 'job-detail-sent-pl');
    await page.getByRole('button', { name: '← Moje zlecenia' }).click();
    await page.locator('[data-screen="history"]').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('route slots: publish one from two searched places, then cancel it', async () => {
    const { page, errors } = await freshPage();
    await signIn(page);
    await openFromList(page, 'Przejazdy', 'route_slots');
    await page.locator('[data-slot="41"]').waitFor();
    await assertNoOverflow(page, 'route slots');
    await shot(page, 'route-slots-pl');

    await page.getByRole('button', { name: 'Nowy przejazd' }).click();
    await page.locator('[data-screen="create_route_slot"]').waitFor();
    await page.getByLabel('Skąd').fill('Kra');
    await page.getByRole('button', { name: 'Kraków, województwo małopolskie' }).click();
    await page.getByLabel('Dokąd').fill('Rze');
    await page.getByRole('button', { name: 'Rzeszów, województwo podkarpackie' }).click();
    assert.equal(await page.getByText('Lokalizacja wybrana').count(), 2);
    await page.getByLabel('Towar').selectOption('PELLET');
    await page.getByLabel('Pakowanie').selectOption('BIG_BAG');
    await page.getByLabel('Wolne kg').fill('2400');
    await page.getByLabel('Notatki (opcjonalnie)').fill('Rozładunek HDS.');
    await assertNoOverflow(page, 'publish form');
    await shotScrolled(page, '[data-screen="create_route_slot"] main', 'route-slot-form-pl');
    await page.getByRole('button', { name: 'Opublikuj przejazd' }).click();
    await page.locator('[data-screen="route_slots"]').waitFor();
    await page.getByText('Przejazd opublikowany').waitFor();
    const form = (await callsOf(page, 'route_slot_create'))[0].args.form;
    assert.deepEqual(
      [form.origin_label, form.dest_label, form.commodity, form.packaging, form.free_qty, form.qty_unit, form.free_stops, form.time_hint, form.notes],
      ['Kraków, województwo małopolskie', 'Rzeszów, województwo podkarpackie', 'PELLET', 'BIG_BAG', 2400, 'kg', 2, null, 'Rozładunek HDS.'],
    );

    const created = page.locator('[data-slot]').first();
    assert.match(await created.innerText(), /Kraków, województwo małopolskie → Rzeszów/);
    const id = await created.getAttribute('data-slot');
    page.once('dialog', (d) => d.accept());
    await created.getByRole('button', { name: 'Anuluj' }).click();
    await page.getByText('Przejazd anulowany').waitFor();
    await page.locator(`[data-slot="${id}"] [data-status="CANCELLED"]`).waitFor();
    assert.equal(await page.locator(`[data-slot="${id}"] button`).count(), 0);
    assert.deepEqual((await callsOf(page, 'route_slot_cancel')).map((c) => c.args), [{ id: Number(id) }]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('the new screens in English at the window size', async () => {
    const { page, errors } = await freshPage();
    await page.evaluate(() => window.__e2e.setStored({ language: 'en', employer: true }));
    await page.reload();
    await signIn(page);
    await page.getByRole('button', { name: 'Settings', exact: true }).waitFor();

    await openFromList(page, 'Settings', 'settings');
    await page.locator('[data-panel="services"] [data-role]').waitFor();
    await page.getByText('Select a company address or place — required for jobs.').waitFor();
    await assertNoOverflow(page, 'settings en');
    await shotScrolled(page, '[data-screen="settings"]', 'settings-en');
    await page.getByRole('button', { name: 'Export orders to CSV' }).click();
    await shot(page, 'export-dialog-en');
    await page.getByRole('button', { name: 'Cancel', exact: true }).click();
    await page.getByRole('button', { name: '← Back' }).click();

    await openFromList(page, 'My jobs', 'history');
    await page.locator('[data-order]').first().waitFor();
    await assertNoOverflow(page, 'history en');
    await shot(page, 'history-en');
    await page.locator('[data-order="301"]').click();
    await page.locator('[data-panel="assign"]').waitFor();
    await shotScrolled(page, '[data-screen="detail"]', 'job-detail-en');
    await page.getByRole('button', { name: '← My jobs' }).click();
    await page.getByRole('button', { name: '← New jobs' }).click();

    await openFromList(page, 'Route slots', 'route_slots');
    await page.locator('[data-slot="41"]').waitFor();
    await assertNoOverflow(page, 'route slots en');
    await shot(page, 'route-slots-en');
    await page.getByRole('button', { name: 'New route' }).click();
    await page.locator('[data-screen="create_route_slot"]').waitFor();
    await page.getByRole('button', { name: 'Publish route' }).click();
    await page.getByText('Pick origin and destination from suggestions.').waitFor();
    await assertNoOverflow(page, 'publish form en');
    await shotScrolled(page, '[data-screen="create_route_slot"] main', 'route-slot-form-en');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
