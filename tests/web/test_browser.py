"""The page in headless Chromium (Selenium): it follows the dome live, shows
the object under the pointer and the frames as they arrive; with a show of
40 objects it lists, sorts, filters and pins them, on a desktop, a phone and
a tablet screen, with nothing overlapping.

CX_CHROMIUM and CX_CHROMEDRIVER name the programs when they are not on
PATH. The page's pictures (dome-web.png, dome-web-phone.png, the ones in the
README) are saved in CX_WEB_OUTPUT or the working directory."""
import json
import os
import shutil
import tempfile

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import wait_until


def program(setting, *names):
    found = os.environ.get(setting) or next(filter(None, map(shutil.which, names)), None)
    if not found:
        pytest.fail(f"no {names[0]}: install it or set {setting}")
    return found


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="cxsim-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = program("CX_CHROMIUM", "chromium", "chromium-browser")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1280,900",
                 "--hide-scrollbars", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox to root
    # A sanitizer runtime preloaded for the library stays out of the browser.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    service = Service(program("CX_CHROMEDRIVER", "chromedriver"), env=env)
    driver = webdriver.Chrome(service=service, options=options)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def screen(driver, width, height, ratio, mobile):
    """The viewport of a device: its CSS size, pixel ratio and touch."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": mobile})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5})


def open_page(driver, sim):
    driver.get(sim.url)
    wait = WebDriverWait(driver, 5, poll_frequency=0.02)
    wait.until(lambda d: d.find_element(By.ID, "link").text == "live")
    wait.until(lambda d: picture_state(d) >= 0)
    return wait


PIXEL_AT = """
const img = document.getElementById('dome');
const c = document.createElement('canvas');
c.width = img.naturalWidth; c.height = img.naturalHeight;
const g = c.getContext('2d');
g.drawImage(img, 0, 0);
const d = g.getImageData(Math.round(arguments[0] * c.width), Math.round(arguments[1] * c.height), 1, 1).data;
return [d[0], d[1], d[2]];
"""


def frames(driver):
    """The trace lines the page shows, read in one go (it redraws them often)."""
    return driver.execute_script("return [...document.querySelectorAll('#frames li')].map(li => li.textContent)")


def picture_state(driver):
    value = driver.find_element(By.ID, "dome").get_attribute("data-state")
    return int(value) if value else -1


def test_page_follows_the_dome(sim, lib, browser):
    screen(browser, 1280, 900, 1, False)
    wait = open_page(browser, sim)
    before = picture_state(browser)

    # Place a red dot; its row and the new picture come within a second.
    assert lib.CxObjectDot(7, 1) == 0
    assert lib.CxObjectPositionSpherical(7, 20.0, 50.0, 10.0, 0, 0, 0, 0) == 0
    assert lib.CxObjectColor(7, 100.0, 10.0, 10.0, 0) == 0
    assert lib.CxObjectIntensity(7, 100.0, 0) == 0
    assert lib.CxObjectDotscale(7, 100.0, 0) == 0
    fast = WebDriverWait(browser, 1.0, poll_frequency=0.01)
    fast.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#object-7"))
    fast.until(lambda d: picture_state(d) > before and
               d.execute_script("return state.objects.find(o => o.number === 7).intensity") == 100)
    fast.until(lambda d: picture_state(d) >= d.execute_script("return wantedState"))
    cells = [td.text for td in browser.find_elements(By.CSS_SELECTOR, "#object-7 td")]
    assert cells[:4] == ["7", "dot", "20.0", "50.0"]

    # The dot is drawn where the page says it is.
    where = browser.execute_script("return state.objects.find(o => o.number === 7).dome")
    assert where["visible"]
    r, g, b = browser.execute_script(PIXEL_AT, where["x"], where["y"])
    assert r > 150 and g < 100 and b < 100, (r, g, b)

    # Pointing at it on the dome picks out its row and shows its details.
    img = browser.find_element(By.ID, "dome")
    ActionChains(browser).move_to_element_with_offset(
        img, where["x"] * img.size["width"] - img.size["width"] / 2 + 2,
        where["y"] * img.size["height"] - img.size["height"] / 2 + 1).perform()
    wait.until(lambda d: "hot" in d.find_element(By.ID, "object-7").get_attribute("class"))
    details = browser.find_element(By.ID, "details")
    assert "object 7: dot" in details.text and "attached" not in details.text

    # A frame appears in the trace, newest first, and the filter finds it.
    assert lib.CxObjectText(8, "Welcome", 0) == 0
    fast.until(lambda d: (shown := frames(d)) and "Welcome" in shown[0])
    assert lib.CxObjectPositionSpherical(8, 0.0, 25.0, 10.0, 0, 0, 0, 0) == 0
    box = browser.find_element(By.ID, "filter")
    box.send_keys("welcome")
    shown = frames(browser)
    assert shown and all("Welcome" in t for t in shown)
    box.clear()
    box.send_keys(" ")  # a blank filter shows every frame again
    wait.until(lambda d: len(frames(d)) > len(shown))
    box.clear()


# The show: number, kind, azimuth, elevation, colour, intensity, text. 40
# objects, 200° among the azimuths, two below the horizon.
LONG_TEXT = "Tonight: the autumn sky over the harbour"
SHOW = (
    [(101 + i, "dot", (i * 47) % 360, 8 + (i * 13) % 75, ((i * 40) % 100, 50, 100 - (i * 30) % 100), 100, None)
     for i in range(24)]
    + [(125, "text", 0.0, 12.0, None, 100, "Good evening"), (126, "text", 90.0, 35.0, (100, 90, 40), 100, "Orion rises"),
       (127, "text", 270.0, 15.0, None, 100, LONG_TEXT), (128, "text", 150.0, 60.0, None, 0, "orion nebula"),
       (129, "text", 225.0, 45.0, (40, 100, 60), 80, "Perseus"), (130, "text", 315.0, 30.0, None, 100, "Vega")]
    + [(131, "light", 30.0, 55.0, (100, 80, 40), 60, None), (132, "light", 250.0, 70.0, (40, 60, 100), 90, None),
       (133, "light", 120.0, 20.0, None, 100, None)]
    + [(134, "slide", 340.0, 40.0, None, 100, None), (135, "slide", 60.0, 30.0, None, 0, None),
       (136, "video", 180.0, 50.0, None, 100, None), (137, "model", 100.0, 65.0, (60, 100, 100), 100, None)]
    + [(138, "dot", 200.0, -20.0, (100, 20, 20), 100, None), (139, "dot", 300.0, -45.0, None, 100, None),
       (140, "dot", 200.0, 30.0, (20, 100, 20), 100, None)]
)


MAKE = {
    "dot": lambda lib, number, text: lib.CxObjectDot(number, 1),
    "text": lambda lib, number, text: lib.CxObjectText(number, text, 0),
    "light": lambda lib, number, text: lib.CxObjectLight(number),
    "slide": lambda lib, number, text: lib.CxObjectSlide(number, 1, 0),
    "video": lambda lib, number, text: lib.CxObjectVideo(number, 0, 0),
    "model": lambda lib, number, text: lib.CxObjectModel(number, "v:\\models\\planetarium-projector.x"),
}


def make_show(lib):
    for number, kind, azimuth, elevation, colour, intensity, text in SHOW:
        assert MAKE[kind](lib, number, text) == 0
        assert lib.CxObjectPositionSpherical(number, azimuth, elevation, 10.0, 0, 0, 0, 0) == 0
        if colour:
            assert lib.CxObjectColor(number, *map(float, colour), 0) == 0
        assert lib.CxObjectIntensity(number, float(intensity), 0) == 0
        if kind == "dot":
            assert lib.CxObjectDotscale(number, 40.0, 0) == 0


@pytest.fixture(scope="module")
def show(sim, lib):
    make_show(lib)
    wanted = {s[0] for s in SHOW}
    assert wait_until(lambda: wanted <= {o["number"] for o in json.loads(sim.get("/state.json")[2])["objects"]}, 5)
    return wanted


# What the page shows of the objects table: number, kind, azimuth and text per row, in order.
ROWS = """
return [...document.querySelectorAll('#objects tbody tr[data-number]')].map(tr =>
  [Number(tr.dataset.number), tr.cells[1].textContent, tr.cells[2].textContent, tr.cells[7].textContent,
   tr.className]);
"""

# Boxes that overlap: the children of each container, pairwise, and what
# reaches out of the window or out of its cell.
OVERLAPS = """
const bad = [];
const name = (e) => e.id ? '#' + e.id : e.tagName.toLowerCase() + (e.className ? '.' + e.className : '');
const shown = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 ? r : null; };
for (const container of document.querySelectorAll(
    'body, header, main, #picture, #zoom, #tables, #objects-head, .pair, #trace, #legend, #details .title')) {
  const boxes = [...container.children].map(e => [e, shown(e)]).filter(([, r]) => r);
  for (let i = 0; i < boxes.length; ++i)
    for (let j = i + 1; j < boxes.length; ++j) {
      const [a, r] = boxes[i], [b, s] = boxes[j];
      const w = Math.min(r.right, s.right) - Math.max(r.left, s.left);
      const h = Math.min(r.bottom, s.bottom) - Math.max(r.top, s.top);
      if (w > 0.5 && h > 0.5) bad.push(`${name(a)} overlaps ${name(b)} in ${name(container)}`);
    }
}
const width = document.documentElement.clientWidth;
if (document.documentElement.scrollWidth > width) bad.push(`page ${document.documentElement.scrollWidth} px wide`);
for (const e of document.querySelectorAll('body *')) {
  const r = shown(e);
  if (r && (r.left < -0.5 || r.right > width + 0.5) && !e.closest('#frame')) bad.push(`${name(e)} out of the window`);
}
for (const cell of document.querySelectorAll('td, th')) {
  if (shown(cell) && cell.scrollWidth > cell.clientWidth + 1) bad.push(`${name(cell)} "${cell.textContent}" spills`);
}
return bad;
"""

# Boxes between the objects table and the page that cut rows off.
CLIPPED = """
const bad = [];
for (let e = document.querySelector('#objects tbody'); e && e !== document.body; e = e.parentElement)
  if (e.scrollHeight > e.clientHeight + 1 && getComputedStyle(e).overflowY !== 'visible')
    bad.push(e.id || e.className || e.tagName);
return bad;
"""


def shown_rows(driver):
    return driver.execute_script(ROWS)


def az_value(text):
    return float(text) if text else None


SCREENS = {
    "desktop": (1280, 900, 1, False),
    "phone": (390, 844, 2, True),
    "tablet": (820, 1180, 2, True),
}


@pytest.mark.parametrize("device", SCREENS)
def test_operator_page(sim, lib, browser, show, device):
    width, height, ratio, mobile = SCREENS[device]
    screen(browser, width, height, ratio, mobile)
    wait = open_page(browser, sim)
    wait.until(lambda d: show <= {r[0] for r in shown_rows(d)})
    assert browser.execute_script("return window.innerWidth") == width

    # Every object has its row, none cut off by a box of its own.
    objects = browser.execute_script("return state.objects")
    rows = shown_rows(browser)
    assert sorted(r[0] for r in rows) == sorted(o["number"] for o in objects)
    assert browser.execute_script(CLIPPED) == []
    assert browser.execute_script(
        "return [...document.querySelectorAll('#objects tbody tr')].every(tr => tr.getBoundingClientRect().height > 8)")

    # Azimuths from 0 up to 360: 200° is 200, never -160; below the horizon is marked.
    by_number = {r[0]: r for r in rows}
    assert by_number[140][2] == "200.0" and by_number[138][2] == "200.0"
    assert all(0 <= az_value(r[2]) < 360 for r in rows)
    assert "below" in by_number[138][4] and "below" in by_number[139][4] and "below" not in by_number[140][4]
    assert browser.find_element(By.CSS_SELECTOR, "#object-139 td:nth-child(4)").text.startswith("▾")
    # ... and drawn on the rim at its azimuth, in the overlay.
    colour = browser.execute_script("""
        const m = markOf(objectByNumber(138)), c = document.getElementById('overlay'), k = c.width / frameSide;
        return [...c.getContext('2d').getImageData(Math.round(m.hit[0] * k), Math.round(m.hit[1] * k), 1, 1).data];""")
    assert colour[0] > 200 and 110 < colour[1] < 200 and colour[3] > 200, colour

    # The picture is drawn for the screen's pixels.
    natural, side = browser.execute_script(
        "const i = document.getElementById('dome'); return [i.naturalWidth, pictureSide]")
    assert natural >= min(2048, side * ratio), (natural, side, ratio)

    assert browser.execute_script(OVERLAPS) == []
    assert browser.find_element(By.ID, "readonly").is_displayed()

    # Sorting by any column, each way; missing values last.
    def sort_by(title):
        browser.find_element(By.CSS_SELECTOR, f"#objects th button[data-key='{title}']").click()

    sort_by("azimuth")
    azimuths = [az_value(r[2]) for r in shown_rows(browser)]
    assert azimuths == sorted(azimuths)
    sort_by("azimuth")
    azimuths = [az_value(r[2]) for r in shown_rows(browser)]
    assert azimuths == sorted(azimuths, reverse=True)
    sort_by("text")
    texts = [r[3] for r in shown_rows(browser)]
    named = [t for t in texts if t]
    assert texts[:len(named)] == named and named == sorted(named, key=str.lower) and len(named) >= 9
    sort_by("kind")
    kinds = [r[1] for r in shown_rows(browser)]
    assert kinds == sorted(kinds)
    sort_by("number")
    numbers = [r[0] for r in shown_rows(browser)]
    assert numbers == sorted(numbers)

    # Filtering by text and by kind, and both.
    words = browser.find_element(By.ID, "object-filter")
    words.send_keys("orion")
    assert sorted(r[0] for r in shown_rows(browser)) == [126, 128]
    kind = Select(browser.find_element(By.ID, "kind-filter"))
    kind.select_by_visible_text("light")
    assert shown_rows(browser) == [] and "no object matches" in browser.find_element(By.ID, "objects").text
    words.clear()
    words.send_keys(" ")
    assert sorted(r[0] for r in shown_rows(browser)) == [131, 132, 133]
    kind.select_by_visible_text("every kind")
    assert len(shown_rows(browser)) == len(objects)
    words.send_keys(Keys.BACKSPACE)

    # A row clicked stays pinned through live changes, its details beside it.
    row = browser.find_element(By.ID, "object-140")
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", row)
    row.click()
    assert browser.execute_script("return pinned") == 140
    details = browser.find_element(By.ID, "details")
    assert "object 140: dot" in details.text and "azimuth 200.00°" in details.text
    state_before = browser.execute_script("return loadedState")
    assert lib.CxObjectIntensity(140, 37.0, 0) == 0
    assert lib.CxObjectPositionSpherical(101, 10.0, 10.0, 10.0, 0, 0, 0, 0) == 0
    wait.until(lambda d: d.execute_script("return loadedState") > state_before and
               "intensity 37" in d.find_element(By.ID, "details").text)
    wait.until(lambda d: d.execute_script("return loadedState >= wantedState"))
    assert browser.execute_script("return pinned") == 140
    assert "pinned" in browser.find_element(By.ID, "object-140").get_attribute("class")
    assert "object 140: dot" in browser.find_element(By.ID, "details").text
    assert browser.execute_script(OVERLAPS) == []
    if not browser.execute_script("return WIDE.matches"):
        # On one column the row opens its details under it.
        detail = browser.find_element(By.CSS_SELECTOR, "#object-140 + tr.detail")
        assert detail.is_displayed() and "azimuth 200.00°" in detail.text

    # Clicking an object on the dome pins it, also zoomed in; the details
    # are never over it.
    browser.execute_script("window.scrollTo(0, 0)")
    frame = browser.find_element(By.ID, "frame")

    def click_object(number):
        # Where the picture, as zoomed, shows it.
        x, y = browser.execute_script(f"""
            const f = document.getElementById('frame').getBoundingClientRect();
            const p = document.getElementById('dome').getBoundingClientRect();
            const o = objectByNumber({number});
            return [p.left - f.left + o.dome.x * p.width, p.top - f.top + o.dome.y * p.height];""")
        assert 0 < x < frame.size["width"] and 0 < y < frame.size["height"]
        ActionChains(browser).move_to_element_with_offset(
            frame, x - frame.size["width"] / 2, y - frame.size["height"] / 2).click().perform()
        wait.until(lambda d: d.execute_script("return pinned") == number)

    click_object(129)
    browser.find_element(By.ID, "zoom-in").click()
    browser.find_element(By.ID, "zoom-in").click()
    assert browser.execute_script("return view.zoom") == pytest.approx(2.25)
    wait.until(lambda d: d.execute_script(
        "return document.getElementById('dome').naturalWidth >= Math.min(2048, pictureSide * view.zoom * devicePixelRatio)"))
    click_object(128)
    assert "pinned" in browser.find_element(By.ID, "object-128").get_attribute("class")
    assert "pinned" not in browser.find_element(By.ID, "object-129").get_attribute("class")
    mark = browser.execute_script(
        "const r = document.getElementById('frame').getBoundingClientRect(), m = markOf(objectByNumber(128)).at;"
        "return [r.left + m[0], r.top + m[1]]")
    box = browser.find_element(By.ID, "details").rect
    assert not (box["x"] <= mark[0] <= box["x"] + box["width"] and box["y"] <= mark[1] <= box["y"] + box["height"])
    browser.find_element(By.ID, "zoom-fit").click()
    assert browser.execute_script(OVERLAPS) == []

    if device in ("desktop", "phone"):
        click_object(140)
        browser.execute_script("window.scrollTo(0, 0)")
        wait.until(lambda d: d.execute_script("return shownState >= wantedState"))
        out = os.environ.get("CX_WEB_OUTPUT", ".")
        browser.save_screenshot(os.path.join(out, "dome-web.png" if device == "desktop" else "dome-web-phone.png"))


def test_page_says_it_is_read_only_and_has_its_icon(sim, browser):
    screen(browser, 1280, 900, 1, False)
    open_page(browser, sim)
    assert "read-only" in browser.find_element(By.ID, "readonly").text
    assert "sends nothing" in browser.find_element(By.TAG_NAME, "footer").text
    icon = browser.find_element(By.CSS_SELECTOR, "link[rel=icon]").get_attribute("href")
    assert icon == sim.url + "favicon.svg"
    status, kind, body = sim.get("/favicon.svg")
    assert status == 200 and kind == "image/svg+xml" and body.startswith(b"<svg")
