<?php
class User {
    public function save() {}
}
