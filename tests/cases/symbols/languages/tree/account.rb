class Account
  def balance
    0
  end
end
